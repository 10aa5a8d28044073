// The page: draws the tree the server sends and posts the user's actions back.
// Every text from the server is set with textContent (never parsed as markup).
'use strict';
(() => {
  const phone = document.getElementById('phone');
  const status = document.getElementById('status');
  const ICONS = {
    'cm.add': '+', 'cm.settings': '\u2699', 'cm.check': '\u2713', 'cm.search': '\u2315',
    'cm.close': '\u00d7', 'cm.menu': '\u2630', 'cm.arrowBack': '\u2039', 'addCircle': '\u2295',
  };
  const ACCESSORIES = { check: '\u2713', disclosure: '\u203a', detail: '\u24d8' };

  let version = 0;
  let latest = null;
  let fieldText = new Map();  // field id -> its text in the latest tree
  let queue = [];
  let sending = false;
  let rendering = false;
  const userScroll = new Map();  // table id -> {top, time}

  function el(tag, cls) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    return e;
  }

  // --- Talking to the server ---------------------------------------------------------
  function send(event) {
    queue.push(event);
    pump();
  }

  async function pump() {
    if (sending || queue.length === 0) return;
    sending = true;
    let event = queue.shift();
    if (event.kind === 'edit') {
      event = editFor(event);
      if (!event) {
        sending = false;
        if (queue.length) pump(); else if (latest) render(latest);
        return;
      }
    }
    event.v = version;
    try {
      const res = await fetch('/api/event', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(event),
        credentials: 'same-origin',
      });
      const body = await res.json();
      status.textContent = body.ok ? '' : String(body.error || res.status);
      accept(body.state);
    } catch (e) {
      status.textContent = 'connection lost';
    }
    sending = false;
    if (queue.length) {
      pump();
    } else if (latest) {
      render(latest);
    }
  }

  function accept(state) {
    if (!state || typeof state.v !== 'number') return;
    version = state.v;
    latest = state;
    fieldText = new Map();
    (function walk(n) {
      if (!n || typeof n !== 'object') return;
      if (n.t === 'field' && typeof n.id === 'number') fieldText.set(n.id, n.text);
      for (const v of Object.values(n)) {
        if (Array.isArray(v)) v.forEach(walk); else if (v && typeof v === 'object') walk(v);
      }
    })(state.tree);
    for (const c of state.commands || []) {
      if (typeof c.open === 'string' && /^https?:\/\//.test(c.open)) window.open(c.open, '_blank', 'noopener,noreferrer');
    }
  }

  async function load() {
    try {
      const res = await fetch('/api/tree', { credentials: 'same-origin' });
      if (!res.ok) {
        status.textContent = 'refused: ' + res.status;
        return;
      }
      accept(await res.json());
      render(latest);
    } catch (e) {
      status.textContent = 'connection lost';
    }
  }

  // --- Text edits as UTF-16 ranges -------------------------------------------------------
  const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
  const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;
  function rangeEdit(before, after) {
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

  // The edit to send for a keystroke that turned `before` into `after`, against the text
  // the server holds now. When the server refused an earlier keystroke its text differs
  // from `before`: an edit wholly after the difference is shifted by it, one touching it
  // is dropped (the keystroke it came from was typed into text the server never took).
  function editFor(pending) {
    const server = fieldText.has(pending.id) ? fieldText.get(pending.id) : pending.before;
    const edit = rangeEdit(pending.before, pending.after);
    if (server !== pending.before) {
      const d = rangeEdit(pending.before, server);
      if (edit.loc >= d.loc + d.len) {
        edit.loc += d.text.length - d.len;
      } else if (edit.loc + edit.len > d.loc) {
        return null;
      }
    }
    return { id: pending.id, kind: 'edit', value: edit };
  }

  // --- Drawing -------------------------------------------------------------------------------
  function place(e, n) {
    if (n.lc) {
      e.classList.add('abs');
      for (const k of ['top', 'left', 'bottom', 'right', 'width', 'height']) {
        if (typeof n.lc[k] === 'number') e.style[k] = n.lc[k] + 'px';
      }
      if (typeof n.lc.cx === 'number' && typeof n.lc.left !== 'number') {
        e.style.left = 'calc(50% + ' + n.lc.cx + 'px)';
        e.style.transform = 'translateX(-50%)';
      }
    }
    if (typeof n.bg === 'string') e.style.background = n.bg;
    if (typeof n.a === 'number') e.style.opacity = String(n.a);
    if (typeof n.r === 'number') e.style.borderRadius = n.r + 'px';
    e.dataset.id = String(n.id);
    return e;
  }

  function children(e, list) {
    for (const k of list || []) {
      const c = node(k);
      if (c) e.appendChild(c);
    }
    return e;
  }

  function iconOrImage(name, alt) {
    if (Object.prototype.hasOwnProperty.call(ICONS, name)) {
      const s = el('span', 'icon');
      s.textContent = ICONS[name];
      return s;
    }
    const img = el('img', 'image');
    img.src = '/images/' + encodeURIComponent(name);
    img.alt = alt || '';
    return img;
  }

  function node(n) {
    if (!n || typeof n !== 'object') return null;
    switch (n.t) {
      case 'label': {
        const e = place(el('div', 'label ' + n.c + (n.lines === 1 || n.lines === undefined ? ' one' : '')), n);
        e.textContent = n.text;
        if (n.color) e.style.color = n.color;
        if (Array.isArray(n.font)) {
          e.style.fontSize = n.font[0] + 'px';
          if (n.font[1]) e.style.fontWeight = '700';
        }
        if (n.align) e.style.textAlign = n.align;
        return e;
      }
      case 'button': {
        const e = place(el('button', 'button ' + n.c), n);
        e.type = 'button';
        if (n.img) e.appendChild(iconOrImage(n.img, n.title));
        if (n.title) e.appendChild(document.createTextNode(n.title));
        if (n.tint && n.c !== 'FABButton') e.style.color = n.tint;
        if (n.color) e.style.color = n.color;
        e.disabled = !!n.dis;
        e.setAttribute('aria-label', n.title || n.img || 'button');
        e.addEventListener('click', () => send({ id: n.id, kind: 'tap' }));
        return e;
      }
      case 'field': return field(n);
      case 'file': return fileInput(n);
      case 'switch': {
        const e = place(el('input', 'switch'), n);
        e.type = 'checkbox';
        e.checked = !!n.on;
        e.disabled = !!n.dis;
        e.addEventListener('change', () => send({ id: n.id, kind: 'toggle' }));
        return e;
      }
      case 'image': return place(n.img ? iconOrImage(n.img, '') : el('span'), n);
      case 'table': return table(n);
      case 'navbar': return navbar(n);
      case 'searchbar': {
        const e = place(el('div', 'searchbar'), n);
        const f = node(n.field);
        if (f) e.appendChild(f);
        const c = node(n.cancel);
        if (c) e.appendChild(c);
        return e;
      }
      case 'alert': return alert(n);
      case 'toolbar': return children(place(el('div', 'toolbar'), n), n.k);
      default: return children(place(el('div', 'view ' + n.c), n), n.k);
    }
  }

  // A file input: the chosen file goes to the upload route as it is (never read here),
  // tied to this input and the tree it was drawn from; only its name is shown.
  function fileInput(n) {
    const e = place(el('label', 'fileinput ' + n.c), n);
    e.appendChild(document.createTextNode(n.title || ''));
    const input = el('input');
    input.type = 'file';
    if (n.accept) input.accept = n.accept;
    if (n.capture) input.setAttribute('capture', n.capture);
    input.disabled = !!n.dis;
    e.appendChild(input);
    if (n.name) e.appendChild(el('span', 'filename')).textContent = n.name;
    input.addEventListener('change', async () => {
      const file = input.files && input.files[0];
      if (!file) return;
      const query = 'v=' + version + '&id=' + n.id + '&name=' + encodeURIComponent(file.name);
      try {
        const res = await fetch('/api/upload?' + query, {
          method: 'POST',
          headers: { 'Content-Type': 'application/octet-stream' },
          body: file,
          credentials: 'same-origin',
        });
        const body = await res.json().catch(() => ({}));
        if (body.state) {
          accept(body.state);
          render(latest);
        } else {
          await load();
        }
      } catch (err) {
        await load();
      }
    });
    return e;
  }

  function field(n) {
    const wrap = el('div', 'fieldwrap');
    const left = node(n.left);
    if (left) wrap.appendChild(left);
    const input = place(el('input', 'field'), n);
    input.type = n.secure ? 'password' : 'text';
    input.inputMode = n.kb || 'text';
    input.value = n.text;
    input.placeholder = n.ph || '';
    input.disabled = !!n.dis;
    input.dataset.text = n.text;
    input.dataset.sel = JSON.stringify(n.sel || [0, 0]);
    input.autocomplete = 'off';
    input.addEventListener('focus', () => {
      if (!rendering && latest && latest.tree.fr !== n.id) send({ id: n.id, kind: 'focus' });
    });
    input.addEventListener('input', () => {
      const before = input.dataset.text;
      input.dataset.text = input.value;
      send({ id: n.id, kind: 'edit', before, after: input.value });
    });
    input.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        send({ id: n.id, kind: 'return' });
      } else if (ev.key === 'Escape') {
        send({ id: n.id, kind: 'blur' });
      }
    });
    wrap.appendChild(input);
    if (n.clear && n.text) {
      const clear = el('button', 'button');
      clear.type = 'button';
      clear.textContent = '\u00d7';
      clear.setAttribute('aria-label', 'clear');
      clear.addEventListener('click', () => send({ id: n.id, kind: 'clear' }));
      wrap.appendChild(clear);
    }
    if (typeof n.error === 'string') {
      const err = el('div', 'error');
      err.textContent = n.error;
      wrap.appendChild(err);
    }
    return wrap;
  }

  function navbar(n) {
    const bar = place(el('div', 'navbar'), n);
    bar.style.order = '-1';
    if (n.tint) bar.style.color = n.tint;
    const left = el('div', 'side left');
    if (n.back) {
      const back = node(n.back);
      back.classList.add('back');
      back.insertBefore(document.createTextNode('\u2039 '), back.firstChild);
      left.appendChild(back);
    }
    children(left, n.left);
    const title = children(el('div', 'title'), n.title);
    const right = children(el('div', 'side right'), n.right);
    bar.append(left, title, right);
    const search = node(n.search);
    if (search) bar.appendChild(search);
    return bar;
  }

  function table(n) {
    const e = place(el('div', 'table' + (n.sep ? ' sep' : '')), n);
    const content = el('div', 'content');
    content.style.height = n.ch + 'px';
    e.appendChild(content);
    if (n.bgv && (!n.rows || n.rows.length === 0)) {
      const bg = el('div', 'bgv');
      bg.appendChild(node(n.bgv));
      e.appendChild(bg);
    }
    if (n.hv) content.appendChild(node(n.hv));
    for (const s of n.sections || []) {
      for (const [text, y] of [[s.h, s.hy], [s.ft, s.fy]]) {
        if (typeof text !== 'string') continue;
        const h = el('div', 'header');
        h.textContent = text;
        h.style.top = y + 'px';
        content.appendChild(h);
      }
    }
    for (const r of n.rows || []) {
      const row = el('div', 'row');
      row.style.top = r.y + 'px';
      row.style.height = r.h + 'px';
      const cell = children(el('div', 'cell ' + (r.cell.c || '') + (r.cell.sel ? ' selected' : '')), r.cell.k);
      cell.dataset.id = String(r.cell.id);
      if (r.cell.bg) cell.style.background = r.cell.bg;
      cell.addEventListener('click', (ev) => {
        if (ev.target.closest('button, input')) return;
        send({ id: r.cell.id, kind: 'select' });
      });
      row.appendChild(cell);
      if (r.cell.acc) {
        const a = el('span', 'accessory');
        a.textContent = ACCESSORIES[r.cell.acc] || '';
        row.appendChild(a);
      }
      if (r.cell.accv) row.appendChild(node(r.cell.accv));
      if (typeof r.del === 'string') {
        const d = el('button', 'delete');
        d.type = 'button';
        d.textContent = r.del;
        d.addEventListener('click', () => send({ id: r.cell.id, kind: 'delete' }));
        row.appendChild(d);
      }
      if (r.ins) {
        const d = el('button', 'insert');
        d.type = 'button';
        d.textContent = '+';
        d.addEventListener('click', () => send({ id: r.cell.id, kind: 'insert' }));
        row.appendChild(d);
      }
      content.appendChild(row);
    }
    if (n.fv) content.appendChild(node(n.fv));
    e.dataset.off = String(n.off || 0);
    let timer = null;
    e.addEventListener('scroll', () => {
      if (rendering) return;
      userScroll.set(n.id, { top: e.scrollTop, time: Date.now() });
      clearTimeout(timer);
      timer = setTimeout(() => send({ id: n.id, kind: 'scroll', value: e.scrollTop }), 120);
    });
    return e;
  }

  function alert(n) {
    const box = place(el('div', 'alert' + (n.style === 'sheet' ? ' sheet' : '')), n);
    box.setAttribute('role', 'alertdialog');
    if (typeof n.title === 'string') {
      const t = el('div', 'atitle');
      t.textContent = n.title;
      box.appendChild(t);
    }
    if (typeof n.message === 'string') {
      const m = el('div', 'amessage');
      m.textContent = n.message;
      box.appendChild(m);
    }
    children(box, n.fields);
    const actions = el('div', 'actions');
    for (const a of n.actions || []) {
      const b = node(a);
      if (!b) continue;
      b.className = 'action ' + (a.style || 'default');
      actions.appendChild(b);
    }
    box.appendChild(actions);
    return box;
  }

  function render(state) {
    rendering = true;
    try {
      const tree = state.tree;
      phone.replaceChildren();
      phone.style.width = tree.w + 'px';
      phone.style.height = tree.h + 'px';
      for (const level of tree.levels) {
        const div = el('div', 'level' + (level.overlay ? ' overlay' : '') + (level.inert ? ' inert' : ''));
        const root = node(level.root);
        if (root) div.appendChild(root);
        phone.appendChild(div);
      }
      for (const t of phone.querySelectorAll('.table')) {
        const mine = userScroll.get(Number(t.dataset.id));
        t.scrollTop = mine && Date.now() - mine.time < 600 ? mine.top : Number(t.dataset.off);
      }
      if (typeof tree.fr === 'number') {
        const input = phone.querySelector('input[data-id="' + String(tree.fr) + '"]');
        if (input) {
          input.focus();
          const sel = JSON.parse(input.dataset.sel);
          input.setSelectionRange(sel[0], sel[0] + sel[1]);
        }
      } else if (document.activeElement && document.activeElement.blur) {
        document.activeElement.blur();
      }
    } finally {
      rendering = false;
    }
  }

  load();
})();
