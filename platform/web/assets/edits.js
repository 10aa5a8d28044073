// Text edits as UTF-16 ranges, the way the program applies them: the one range a keystroke
// replaced, told from the text and selection before it and the text and caret after it;
// and where a caret goes when a text changes under it. Pure functions: no page, no network.

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

// The range of `before` that was replaced to make `after`: {loc, len, text}, never
// splitting a surrogate pair. The text alone cannot tell where in a run of one character
// a keystroke went ("aa" -> "aaa"); `hint`, when known, can: {start, end}, the selection
// before the keystroke, and `caret`, the caret after it. The range then covers that
// selection and reaches the caret in `after`.
export function rangeEdit(before, after, hint = null) {
  const hinted = hint && validHint(before, after, hint);
  let p = 0;
  const max = Math.min(before.length, after.length);
  while (p < max && before.charCodeAt(p) === after.charCodeAt(p)) p++;
  if (hinted) p = Math.min(p, hint.start, hint.caret);
  if (p > 0 && isHigh(before.charCodeAt(p - 1))) p--;
  let most = Math.min(before.length, after.length) - p;
  if (hinted) most = Math.min(most, before.length - hint.end, after.length - hint.caret);
  let s = 0;
  while (s < most && before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) s++;
  if (s > 0 && isLow(before.charCodeAt(before.length - s))) s--;
  return { loc: p, len: before.length - p - s, text: after.slice(p, after.length - s) };
}

function validHint(before, after, { start, end, caret }) {
  return [start, end, caret].every(Number.isInteger) && start >= 0 && start <= end && end <= before.length &&
    caret >= 0 && caret <= after.length;
}

// Where the caret `at` (a UTF-16 offset) of the text `before` stands in `after`: by the
// same characters, moved by what changed before it; at the end of the change when it
// stood inside it.
export function carryCaret(before, after, at) {
  if (before === after) return Math.min(at, after.length);
  const change = rangeEdit(before, after);
  if (at <= change.loc) return at;
  if (at >= change.loc + change.len) return Math.min(after.length, at - change.len + change.text.length);
  return change.loc + change.text.length;
}
