// The line under the phone that tells the user of a failure of the program or of the
// connection, in a sentence of the string table (which arrives with every tree). The page
// never shows the protocol's own words.
const status = document.getElementById('status');

// Until the first tree brings the string table's sentences.
let texts = {
  serverError: 'Something went wrong. The screen has been reloaded.',
  connectionLost: 'Connection lost: nothing can be changed until it is back. Trying again\u2026',
  reconnected: '',
  tapLost: 'The screen changed under your tap, so nothing was done. Please tap again.',
  changedElsewhere: 'This text was changed in another window meanwhile: it now shows what Tallify holds.',
  cancelledElsewhere: 'Cancelled in another window: what you were entering was not saved.',
  typingLost: 'Closed in another window: what you typed last was not saved.',
  keepsChanges: 'Your changes are not saved yet: Cancel discards them, Save keeps them.',
  noWayBack: 'Back does not close this screen: close it with its own button, such as Done.',
  inputRefused:
    'Back does not leave this screen yet: the marked field cannot be kept as it is. Correct it, then go back.',
};
let sayTimer = null;
let shown = null;  // the kind of sentence shown, or null

// Takes the sentences of a tree's string table (`tree.ui`).
export function learnTexts(ui) {
  if (ui && typeof ui === 'object') texts = Object.assign({}, texts, ui);
}

// Shows the sentence `kind` ('serverError', 'connectionLost', 'reconnected', 'tapLost',
// 'changedElsewhere', 'cancelledElsewhere', 'typingLost', 'keepsChanges', 'noWayBack',
// 'inputRefused'), or
// nothing for null; a kind whose sentence comes with a state ('unsaved') shows `text`.
export function say(kind, text) {
  const sentence = kind ? (typeof text === 'string' ? text : texts[kind]) || '' : '';
  shown = sentence ? kind : null;
  if (status.textContent !== sentence) status.textContent = sentence;
  clearTimeout(sayTimer);
  // Good news goes away by itself, and so does what a restart took back once there was time
  // to read it: the line stands over the bottom of the screen.
  const lasts = { reconnected: 4000, unsaved: 10000, changedElsewhere: 10000, cancelledElsewhere: 10000,
    typingLost: 10000, keepsChanges: 10000, noWayBack: 10000, inputRefused: 10000 }[kind];
  if (lasts && sentence) sayTimer = setTimeout(() => say(null), lasts);
}

// Whether the sentence `kind` is shown now.
export function showing(kind) {
  return shown === kind;
}
