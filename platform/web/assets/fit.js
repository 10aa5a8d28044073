// Texts that must show whole (an amount beside a name): where the box the layout gives one
// is narrower than its text, the text is drawn in a smaller font, down to the smallest its
// view allows (data-fit, a share of its own size), before it is ever cut short. A text that
// keeps its width more firmly than the text beside it on its line (data-keep, the view's
// horizontal compression resistance, 750 when not given) first takes the room it lacks from
// that text, which is cut short instead: such an amount is drawn smaller only when it alone
// is wider than its row.
import { phone } from './draw.js';

// What the text beside an amount keeps at least (px): a letter and its ellipsis.
const LEAST_KEPT = 32;
// Between the text cut short and the amount that took its room (px).
const GAP = 8;

// Fits every such text under `root`, or only the texts among `elements` (those a drawing
// drew: a text kept as it was keeps its size and its room), once laid out. Reads all widths
// first and then writes the sizes, so the page lays itself out again once, not once per
// text.
export function fitTexts(root, elements) {
  const texts = elements ? elements.filter((e) => e.isConnected && e.matches('.label.fit'))
    : Array.from(root.querySelectorAll('.label.fit'));
  if (!texts.length) return;
  for (const e of texts) {
    giveRoomBack(e);
    if (e.dataset.size) e.style.fontSize = e.dataset.size;
    else e.dataset.size = e.style.fontSize || getComputedStyle(e).fontSize;
  }
  const plans = texts.map((e) => {
    const need = e.scrollWidth;
    let room = e.clientWidth;
    if (room <= 0 || need <= room + 0.5) return null;
    const plan = { size: null, take: null };
    const beside = besideOnItsLine(e);
    if (beside) {
      // One pixel more than measured: the widths are rounded, and a text a fraction too
      // wide for its box would still be cut short. The room between the two goes first.
      const grow = Math.min(need + 1 - room, beside.width - LEAST_KEPT - GAP + beside.distance);
      if (grow > 0) {
        plan.take = { ...beside, grow, give: Math.max(0, grow + GAP - beside.distance) };
        room += grow;
      }
    }
    if (need > room + 0.5) {
      const size = parseFloat(e.dataset.size);
      const least = size * Math.min(1, Math.max(0, Number(e.dataset.fit) || 0));
      // A little under the proportional size: glyph widths do not scale to the pixel.
      plan.size = Math.max(least, Math.floor((size * room / need) * 2 - 0.5) / 2);
    }
    return plan;
  });
  texts.forEach((e, i) => {
    const plan = plans[i];
    if (!plan) return;
    if (plan.take) takeRoom(e, plan.take);
    if (plan.size !== null) e.style.fontSize = plan.size + 'px';
  });
}

// How firmly the text `e` keeps its width.
function keep(e) {
  return e.dataset.keep === undefined ? 750 : Number(e.dataset.keep);
}

// The text beside `e` that gives it room, when `e` is a text placed by its row's frames:
// the nearest label on its line on the side its text grows to (the left of a right-aligned
// text, else the right), that keeps its width less firmly and need not show whole. Answers
// it with the boxes (px within their view) that the room is taken from, or null.
function besideOnItsLine(e) {
  if (!e.classList.contains('framed') || !e.parentElement || e.style.textAlign === 'center') return null;
  const toLeft = e.style.textAlign === 'right';
  const top = e.offsetTop;
  const bottom = top + e.offsetHeight;
  let best = null;
  for (const o of e.parentElement.children) {
    if (o === e || !o.matches('.label.framed:not(.fit)') || keep(o) >= keep(e) || o.offsetParent === null ||
        o.offsetWidth <= 0) continue;
    if (o.offsetTop >= bottom || o.offsetTop + o.offsetHeight <= top) continue;
    const distance = toLeft ? e.offsetLeft - (o.offsetLeft + o.offsetWidth) : o.offsetLeft - (e.offsetLeft + e.offsetWidth);
    if (distance < -1 || (best && distance >= best.distance)) continue;
    best = { element: o, distance, width: o.offsetWidth, left: o.offsetLeft };
  }
  if (!best) return null;
  return { beside: best.element, width: best.width, besideLeft: best.left, distance: Math.max(0, best.distance),
    toLeft, left: e.offsetLeft, ownWidth: e.offsetWidth };
}

// Widens `e` by `take.grow` px towards the text beside it, which gives `take.give` px of its
// box (what the room between them did not cover, and a gap). What both had is kept on them,
// so giveRoomBack can restore it.
function takeRoom(e, take) {
  const { beside, grow, give } = take;
  keepBox(e);
  keepBox(beside);
  e.style.width = take.ownWidth + grow + 'px';
  if (take.toLeft) e.style.left = take.left - grow + 'px';
  else beside.style.left = take.besideLeft + give + 'px';
  beside.style.width = Math.max(0, take.width - give) + 'px';
  e.gaveRoom = beside;
}

// Puts back the boxes `e` and the text beside it had before `e` took room from them; a
// drawing that placed them anew has dropped what was kept, and nothing is done then.
function giveRoomBack(e) {
  const beside = e.gaveRoom;
  e.gaveRoom = undefined;
  if (!restoreBox(e)) return;
  if (beside) restoreBox(beside);
}

// Keeps the place and width `e` was drawn with, for restoreBox.
function keepBox(e) {
  e.dataset.fitLeft = e.style.left;
  e.dataset.fitWidth = e.style.width;
}

// Puts back what keepBox kept of `e`; false when nothing was kept.
function restoreBox(e) {
  if (e.dataset.fitWidth === undefined) return false;
  e.style.left = e.dataset.fitLeft;
  e.style.width = e.dataset.fitWidth;
  delete e.dataset.fitLeft;
  delete e.dataset.fitWidth;
  return true;
}

// A text's room changes with the window, and its width when the fonts arrive: both are
// fitted again at once, before the next drawing.
window.addEventListener('resize', () => fitTexts(phone));
if (document.fonts) document.fonts.addEventListener('loadingdone', () => fitTexts(phone));
