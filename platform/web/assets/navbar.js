// The navigation bar: the back button, the items on either side, the title (the screen's
// heading) and a search bar under them.
import { children, defineKind, el, node, place } from './draw.js';

defineKind('navbar', (n) => {
  const bar = place(el('div', 'navbar'), n);
  bar.style.order = '-1';
  if (n.tint) bar.style.color = n.tint;
  const left = el('div', 'side left');
  if (n.back) {
    const back = node(n.back);
    back.classList.add('back');
    const chevron = el('span', 'icon material');
    chevron.textContent = 'arrow_back_ios';
    chevron.setAttribute('aria-hidden', 'true');
    back.insertBefore(chevron, back.firstChild);
    left.appendChild(back);
  }
  children(left, n.left);
  const title = children(el('div', 'title'), n.title);
  title.setAttribute('role', 'heading');
  title.setAttribute('aria-level', '1');
  const right = children(el('div', 'side right'), n.right);
  bar.append(left, title, right);
  const search = node(n.search);
  if (search) bar.appendChild(search);
  return bar;
});
