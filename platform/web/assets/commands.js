// What the program asks of the page besides drawing: a web page to open, the device's
// position to find.
import { apiFetch } from './api.js';

// Carries out the commands of a state (`state.commands`).
export function runCommands(commands) {
  for (const c of commands || []) {
    if (typeof c.open === 'string' && /^https?:\/\//.test(c.open)) window.open(c.open, '_blank', 'noopener,noreferrer');
    if (c.locate && typeof c.id === 'string') locate(c.id, c.locate);
  }
}

// Each question comes as a command with a one-time id; its answer goes back with that id,
// once. A lost answer is not sent again: the program stops waiting by itself.
function answer(body) {
  apiFetch('/api/answer', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  }).then((res) => res.text()).catch(() => {});  // read: the request is done only then
}

// The device's position. Browsers give it only to secure pages (https, or http on
// 127.0.0.1 and localhost); elsewhere (plain http over --listen) they refuse it as denied,
// so the page says "denied" at once, and "unavailable" when the browser has no geolocation.
const GEO_ERRORS = { 1: 'denied', 2: 'unavailable', 3: 'timeout' };
function locate(id, options) {
  if (!window.isSecureContext) return answer({ id, error: 'denied' });
  if (!navigator.geolocation) return answer({ id, error: 'unavailable' });
  const timeout = typeof options.timeout === 'number' ? options.timeout : 15000;
  navigator.geolocation.getCurrentPosition((p) => {
    const c = p.coords;
    answer({ id, position: { latitude: c.latitude, longitude: c.longitude, accuracy: c.accuracy,
      altitude: c.altitude, altitudeAccuracy: c.altitudeAccuracy, timestamp: p.timestamp } });
  }, (e) => answer({ id, error: GEO_ERRORS[e && e.code] || 'unavailable' }), { timeout, maximumAge: 0 });
}
