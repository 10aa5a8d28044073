// Text edits as UTF-16 ranges, the way the program applies them: what a keystroke changed,
// and the same change against text the program holds when it differs from what was typed
// into. Pure functions: no page, no network.

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

// The one range of `before` that was replaced to make `after`: {loc, len, text}, never
// splitting a surrogate pair.
export function rangeEdit(before, after) {
  let p = 0;
  const max = Math.min(before.length, after.length);
  while (p < max && before.charCodeAt(p) === after.charCodeAt(p)) p++;
  if (p > 0 && isHigh(before.charCodeAt(p - 1))) p--;
  let s = 0;
  while (s < before.length - p && s < after.length - p &&
         before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) s++;
  if (s > 0 && isLow(before.charCodeAt(before.length - s))) s--;
  return { loc: p, len: before.length - p - s, text: after.slice(p, after.length - s) };
}

// The edit for a keystroke that turned `before` into `after`, against `server`, the text
// the program holds now. When the program refused an earlier keystroke its text differs
// from `before`: an edit wholly after the difference is shifted by it; one touching it is
// null (the keystroke it came from was typed into text the program never took).
export function rebaseEdit(before, after, server) {
  const edit = rangeEdit(before, after);
  if (server === before) return edit;
  const d = rangeEdit(before, server);
  if (edit.loc >= d.loc + d.len) {
    edit.loc += d.text.length - d.len;
  } else if (edit.loc + edit.len > d.loc) {
    return null;
  }
  return edit;
}
