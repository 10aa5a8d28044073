// Texts that must show whole (an amount beside a name): where the box the layout gives one
// is narrower than its text, the text is drawn in a smaller font, down to the smallest
// its view allows (data-fit, a share of its own size), before it is ever cut short.
import { phone } from './draw.js';

// Fits every such text under `root`, or only the texts among `elements` (those a drawing
// drew: a text kept as it was keeps its size), once laid out. Reads all widths first and
// then writes the sizes, so the page lays itself out again once, not once per text.
export function fitTexts(root, elements) {
  const texts = elements ? elements.filter((e) => e.isConnected && e.matches('.label.fit'))
    : Array.from(root.querySelectorAll('.label.fit'));
  if (!texts.length) return;
  for (const e of texts) {
    if (e.dataset.size) e.style.fontSize = e.dataset.size;
    else e.dataset.size = e.style.fontSize || getComputedStyle(e).fontSize;
  }
  const sizes = texts.map((e) => {
    const need = e.scrollWidth;
    const room = e.clientWidth;
    if (room <= 0 || need <= room + 0.5) return null;
    const size = parseFloat(e.dataset.size);
    const least = size * Math.min(1, Math.max(0, Number(e.dataset.fit) || 0));
    // A little under the proportional size: glyph widths do not scale to the pixel.
    return Math.max(least, Math.floor((size * room / need) * 2 - 0.5) / 2);
  });
  texts.forEach((e, i) => {
    if (sizes[i] !== null) e.style.fontSize = sizes[i] + 'px';
  });
}

// A text's room changes with the window, and its width when the fonts arrive: both are
// fitted again at once, before the next drawing.
window.addEventListener('resize', () => fitTexts(phone));
if (document.fonts) document.fonts.addEventListener('loadingdone', () => fitTexts(phone));
