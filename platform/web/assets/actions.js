// What the drawn page asks of the program: the user's events, chosen files, and the
// latest state it knows. The widgets, focus, scroll and history modules reach the program
// only through these; the main module connects them to the transport.

let program = null;

// program: {send(event), afterSent(step), upload(id, file), current()} (see transport.js).
export function connect(p) {
  program = p;
}

// Queues the user's event {id, kind, value}; an id of null stands for the screen itself.
export function send(event) {
  program.send(event);
}

// Runs `step(state)` once every event sent before it is answered.
export function afterSent(step) {
  program.afterSent(step);
}

// Sends the file chosen for the view `id`.
export function upload(id, file) {
  return program.upload(id, file);
}

// The latest state accepted from the program, or null before the first.
export function current() {
  return program ? program.current() : null;
}
