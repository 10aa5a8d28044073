// Image views: an icon or an image of ours by name, or a photo the program serves.
import { defineKind, el, place } from './draw.js';
import { iconOrImage } from './controls.js';

defineKind('image', (n) => (n.src ? photo(n) : place(n.img ? iconOrImage(n.img) : el('span'), n)));

// A photo, loaded from the address the server gives it while it is on screen, drawn at its
// view's size. The photo screen's view fits it at first; a double click (or Enter) shows
// it at its actual size, where it pans (scrolling or dragging) when larger than the view.
const actualSize = new Set();  // ids of photo views showing the actual size
const panAt = new Map();       // id -> {left, top} of a photo view panned at actual size
function photo(n) {
  const img = el('img', 'photo');
  img.src = n.src;
  img.alt = n.alt || '';
  img.draggable = false;
  if (!n.zoom) {
    const e = place(img, n);
    if (Array.isArray(n.f)) {
      e.style.width = n.f[2] + 'px';
      e.style.height = n.f[3] + 'px';
    }
    return e;
  }
  const box = place(el('div', 'view photoview ' + n.c), n);
  // Its listeners show the actual size this box was made for.
  box.dataset.key = String(n.px);
  box.tabIndex = 0;
  box.setAttribute('role', 'group');
  if (n.alt) box.setAttribute('aria-label', n.alt);
  box.appendChild(img);
  const show = () => {
    const actual = actualSize.has(n.id);
    box.classList.toggle('actual', actual);
    if (actual && Array.isArray(n.px)) {
      img.style.width = n.px[0] + 'px';
      img.style.height = n.px[1] + 'px';
    } else {
      img.style.width = '';
      img.style.height = '';
    }
  };
  const toggle = () => {
    if (actualSize.has(n.id)) actualSize.delete(n.id); else actualSize.add(n.id);
    panAt.delete(n.id);
    show();
  };
  show();
  // Back where the user left it once the new drawing is in the page.
  const at = panAt.get(n.id);
  if (at) requestAnimationFrame(() => { box.scrollLeft = at.left; box.scrollTop = at.top; });
  box.addEventListener('dblclick', (ev) => { ev.preventDefault(); toggle(); });
  box.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' && ev.target === box) { ev.preventDefault(); toggle(); }
  });
  box.addEventListener('scroll', () => panAt.set(n.id, { left: box.scrollLeft, top: box.scrollTop }));
  let drag = null;
  box.addEventListener('pointerdown', (ev) => {
    if (!actualSize.has(n.id) || ev.pointerType === 'touch') return;  // touch pans by itself
    drag = { x: ev.clientX, y: ev.clientY, left: box.scrollLeft, top: box.scrollTop };
    box.setPointerCapture(ev.pointerId);
  });
  box.addEventListener('pointermove', (ev) => {
    if (!drag) return;
    box.scrollLeft = drag.left - (ev.clientX - drag.x);
    box.scrollTop = drag.top - (ev.clientY - drag.y);
  });
  const stop = () => { drag = null; };
  box.addEventListener('pointerup', stop);
  box.addEventListener('pointercancel', stop);
  return box;
}
