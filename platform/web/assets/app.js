// The page: draws the tree the server sends and posts the user's actions back.
// Every text from the server is set with textContent (never parsed as markup). The page
// never shows the protocol's own words: a stale tree or a view that is gone refetches
// quietly, a failure of the program or of the connection is said in a sentence of the
// string table (which arrives with every tree).
'use strict';
(() => {
  const phone = document.getElementById('phone');
  const status = document.getElementById('status');
  const ACCESSORIES = { check: '\u2713', disclosure: '\u203a', detail: '\u24d8' };
  // Until the first tree brings the string table's sentences.
  let texts = {
    serverError: 'Something went wrong. The screen has been reloaded.',
    connectionLost: 'Connection lost. Trying again\u2026',
    reconnected: '',
  };

  let version = 0;
  let latest = null;
  let fieldText = new Map();  // field id -> its text in the latest tree
  let queue = [];
  let sending = false;
  let answered = 0;           // event replies accepted so far: a fetch of the tree begun before one is older
  let rendering = false;
  let retryDelay = 0;         // back-off while the connection is lost (ms; 0: connected)
  let retryTimer = null;
  let userDriven = false;     // the tree being drawn answers the user's own action
  const userScroll = new Map();  // table id -> {top, time}
  const scrollTimers = new Map();
  const sentMeasures = new Map(); // table id -> last measure sent (JSON)
  let levelOpeners = [];      // per drawn level, the id focused when it was opened
  // Marks for the page benchmark (bench/page): a reply with a tree came in; a tree is in the DOM.
  // Only the latest of each is kept, so a long session does not fill the timeline.
  const TREE_MARK = 'tallify-tree';
  const DRAWN_MARK = 'tallify-drawn';
  function mark(name) {
    performance.clearMarks(name);
    performance.mark(name);
  }

  function el(tag, cls) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    return e;
  }

  let sayTimer = null;
  function say(text) {
    if (status.textContent !== text) status.textContent = text || '';
    clearTimeout(sayTimer);
    // Good news goes away by itself.
    if (text && text === texts.reconnected) sayTimer = setTimeout(() => say(''), 4000);
  }

  // --- Talking to the server ---------------------------------------------------------
  function send(event) {
    queue.push(event);
    pump();
  }

  // Any view of the tree on top: the server wants an id it knows for the page's own events.
  function someId() {
    const levels = latest && latest.tree.levels;
    const top = levels && levels[levels.length - 1];
    return top && top.root ? top.root.id : null;
  }

  async function pump() {
    if (sending || queue.length === 0 || retryDelay) return;
    sending = true;
    const pending = queue.shift();
    let event = pending;
    if (event.kind === 'sync-history') {
      sending = false;
      if (latest) syncHistory(latest.tree.depth || 0);
      if (queue.length) pump(); else if (latest) render(latest);
      return;
    }
    if (event.kind === 'edit') {
      event = editFor(event);
      if (!event) {
        sending = false;
        if (queue.length) pump(); else if (latest) render(latest);
        return;
      }
    }
    if (event.id === null || event.id === undefined) event.id = someId();
    event.v = version;
    let refetch = false;
    try {
      const res = await fetch('/api/event', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(event),
        credentials: 'same-origin',
      });
      mark(TREE_MARK);
      let body = null;
      try { body = await res.json(); } catch (e) { body = null; }
      if (res.status >= 500) {
        say(texts.serverError);
        refetch = true;
      } else if (res.ok) {
        if (status.textContent === texts.serverError) say('');
      } else {
        // Stale tree, a view that is gone, a refused action: the event is dropped; the
        // page shows what the program shows now.
        refetch = !(body && body.state);
      }
      if (body && body.state) {
        userDriven = true;
        accept(body.state);
        answered++;
        // An edit typed against a tree the program has since changed (a fetch or the program
        // itself moved it on) is not lost: it is rebased on the new text and sent once more.
        if (res.status === 409 && pending.kind === 'edit' && !pending.resent) {
          queue.unshift(Object.assign({}, pending, { resent: true }));
        }
      }
    } catch (e) {
      lost();
    }
    sending = false;
    if (refetch) {
      queue = [];
      load();
    } else if (queue.length) {
      pump();
    } else if (latest && !retryDelay) {
      render(latest);
    }
  }

  function accept(state) {
    if (!state || typeof state.v !== 'number' || !state.tree) return;
    version = state.v;
    latest = state;
    if (state.tree.ui && typeof state.tree.ui === 'object') texts = Object.assign({}, texts, state.tree.ui);
    fieldText = new Map();
    (function walk(n) {
      if (!n || typeof n !== 'object') return;
      if ((n.t === 'field' || n.t === 'textview') && typeof n.id === 'number') fieldText.set(n.id, n.text);
      for (const v of Object.values(n)) {
        if (Array.isArray(v)) v.forEach(walk); else if (v && typeof v === 'object') walk(v);
      }
    })(state.tree);
    for (const c of state.commands || []) {
      if (typeof c.open === 'string' && /^https?:\/\//.test(c.open)) window.open(c.open, '_blank', 'noopener,noreferrer');
      if (c.locate && typeof c.id === 'string') locate(c.id, c.locate);
    }
    syncHistory(typeof state.tree.depth === 'number' ? state.tree.depth : 0);
  }

  // --- Answers to the program's questions ----------------------------------------------
  // Each question comes as a command with a one-time id; its answer goes back with that id,
  // once. A lost answer is not sent again: the program stops waiting by itself.
  function answer(body) {
    fetch('/api/answer', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      credentials: 'same-origin',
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

  let loading = false;
  async function load(fromUser = true) {
    if (loading) return;
    loading = true;
    const answeredBefore = answered;
    try {
      const res = await fetch('/api/tree?pointer=' + pointerKind(), { credentials: 'same-origin' });
      mark(TREE_MARK);
      if (!res.ok) {
        say(texts.serverError);
      } else {
        const state = await res.json();
        // An event answered while this fetch was out brought a tree at least as new: this
        // one may be older (its reply can overtake the event's), and drawing it would put
        // back text the user has typed since.
        if (answered !== answeredBefore) {
          if (queue.length) pump();
          return;
        }
        const wasLost = retryDelay !== 0;
        retryDelay = 0;
        if (wasLost || status.textContent === texts.connectionLost) say(texts.reconnected);
        const changed = !latest || state.v !== version;
        userDriven = fromUser;
        accept(state);
        if (changed || fromUser) render(latest);
        if (queue.length) pump();
      }
    } catch (e) {
      lost();
    } finally {
      loading = false;
    }
  }

  // The program cannot be reached: say so and try again, waiting longer each time.
  function lost() {
    say(texts.connectionLost);
    queue = [];
    retryDelay = retryDelay ? Math.min(retryDelay * 2, 8000) : 500;
    clearTimeout(retryTimer);
    retryTimer = setTimeout(() => load(true), retryDelay);
  }

  // Other tabs may drive the same app: catch up now and then, and when shown again.
  setInterval(() => {
    if (!retryDelay && !sending && document.visibilityState === 'visible') load(false);
  }, 3000);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && !retryDelay) load(false);
  });

  // --- History: Back runs the screen's own way back ----------------------------------
  // The browser's history holds one entry per step the user can go back (pushes and
  // presentations). Back asks the program to go back; when the screen stays (a refused
  // back), the entry is put back.
  let historyDepth = 0;
  let wantedDepth = 0;
  let traversing = null;  // a history.go of ours under way (its timer)
  function syncHistory(depth) {
    wantedDepth = depth;
    if (traversing) return;  // its popstate syncs again
    if (historyDepth > depth) {
      // Going back is asynchronous: nothing is pushed until it is done.
      traversing = setTimeout(() => {
        traversing = null;
        syncHistory(wantedDepth);
      }, 1000);
      history.go(depth - historyDepth);
      historyDepth = depth;
      return;
    }
    while (historyDepth < depth) {
      historyDepth++;
      history.pushState({ tallify: historyDepth }, '');
    }
  }
  window.addEventListener('popstate', (ev) => {
    if (traversing) {
      clearTimeout(traversing);
      traversing = null;
      syncHistory(wantedDepth);
      return;
    }
    const at = ev.state && typeof ev.state.tallify === 'number' ? ev.state.tallify : 0;
    if (at >= historyDepth) {
      historyDepth = at;
      if (latest) syncHistory(latest.tree.depth || 0);
      return;
    }
    const steps = historyDepth - at;
    historyDepth = at;
    for (let i = 0; i < steps; i++) send({ id: null, kind: 'back', value: 'history' });
    // Put back the entries of a back the screen refused.
    send({ kind: 'sync-history' });
  });

  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape' || ev.defaultPrevented || !latest) return;
    if (ev.target && ev.target.matches && ev.target.matches('input.field, textarea.textview')) return;
    ev.preventDefault();
    send({ id: null, kind: 'back', value: 'escape' });
  });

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
      // A size alone keeps the view in its superview's flow (the buttons of a bar side by
      // side); an edge or centre offset places it.
      if (['top', 'left', 'bottom', 'right', 'cx', 'cy'].some((k) => typeof n.lc[k] === 'number')) e.classList.add('abs');
      for (const k of ['top', 'left', 'bottom', 'right', 'width', 'height']) {
        if (typeof n.lc[k] === 'number') e.style[k] = n.lc[k] + 'px';
      }
      const shift = [];
      if (typeof n.lc.cx === 'number' && typeof n.lc.left !== 'number') {
        e.style.left = 'calc(50% + ' + n.lc.cx + 'px)';
        shift.push('translateX(-50%)');
      }
      if (typeof n.lc.cy === 'number' && typeof n.lc.top !== 'number') {
        e.style.top = 'calc(50% + ' + n.lc.cy + 'px)';
        shift.push('translateY(-50%)');
      }
      if (shift.length) e.style.transform = shift.join(' ');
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

  // The kit's icons ("cm.arrowBack", "addCircle") are glyphs of the icon font, named by
  // its ligatures ("arrow_back", "add_circle"); anything else is an image file of ours.
  // The few kit names whose ligature is spelt otherwise are listed.
  const LIGATURES = { moreHorizontal: 'more_horiz' };
  function isIcon(name) {
    return name.startsWith('cm.') || !/[._]/.test(name);
  }
  function iconOrImage(name) {
    if (isIcon(name)) {
      const s = el('span', 'icon material');
      const bare = name.replace(/^cm\./, '');
      s.textContent = LIGATURES[bare] || bare.replace(/[A-Z]/g, (c) => '_' + c.toLowerCase());
      s.setAttribute('aria-hidden', 'true');
      return s;
    }
    const img = el('img', 'image');
    img.src = '/images/' + encodeURIComponent(name);
    img.alt = '';
    return img;
  }

  function activate(e, fn) {
    e.addEventListener('click', fn);
    e.addEventListener('keydown', (ev) => {
      if ((ev.key === 'Enter' || ev.key === ' ') && ev.target === e) {
        ev.preventDefault();
        fn(ev);
      }
    });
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
        if (n.img) e.appendChild(iconOrImage(n.img));
        if (n.title) e.appendChild(document.createTextNode(n.title));
        if (n.tint && n.c !== 'FABButton') e.style.color = n.tint;
        if (n.color) e.style.color = n.color;
        e.disabled = !!n.dis;
        if (n.an) e.setAttribute('aria-label', n.an);
        if (n.on) e.setAttribute('aria-pressed', 'true');
        e.addEventListener('click', () => send({ id: n.id, kind: 'tap' }));
        return e;
      }
      case 'field': return field(n);
      case 'textview': return textView(n);
      case 'date': return dateInput(n);
      case 'file': return fileInput(n);
      case 'download': return downloadLink(n);
      case 'frame': return frame(n);
      case 'switch': {
        const e = place(el('input', 'switch'), n);
        e.type = 'checkbox';
        e.setAttribute('role', 'switch');
        e.checked = !!n.on;
        e.disabled = !!n.dis;
        e.addEventListener('change', () => send({ id: n.id, kind: 'toggle' }));
        return e;
      }
      case 'image': return n.src ? photo(n) : place(n.img ? iconOrImage(n.img) : el('span'), n);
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

  // What the page tells the program of its device: touch-first ("coarse", a phone, which
  // has a camera a file input can open) or not.
  function pointerKind() {
    return window.matchMedia && window.matchMedia('(pointer: coarse)').matches ? 'coarse' : 'fine';
  }

  // A file the server offers while it is on screen: the browser saves it from the link.
  function downloadLink(n) {
    const e = place(el(n.href ? 'a' : 'span', 'download ' + n.c), n);
    e.textContent = n.title || n.name || '';
    if (n.href) {
      e.href = n.href;
      e.setAttribute('download', n.name || '');
    }
    return e;
  }

  // An HTML document in a frame that may run and fetch nothing (its answer says so too).
  function frame(n) {
    const e = place(el('iframe', 'frame ' + n.c), n);
    e.setAttribute('sandbox', '');
    e.title = n.title || '';
    if (n.src) e.src = n.src;
    return e;
  }

  // A file input: the chosen file goes to the upload route as it is (never read here),
  // tied to this input and the tree it was drawn from; only its name is shown.
  // The node of `tree` with view id `id`, or null.
  function findById(node, id) {
    if (!node || typeof node !== 'object') return null;
    if (node.id === id) return node;
    for (const v of Object.values(node)) {
      for (const c of Array.isArray(v) ? v : [v]) {
        if (c && typeof c === 'object') {
          const found = findById(c, id);
          if (found) return found;
        }
      }
    }
    return null;
  }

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
      const upload = () => fetch('/api/upload?v=' + version + '&id=' + n.id + '&name=' + encodeURIComponent(file.name), {
        method: 'POST',
        headers: { 'Content-Type': 'application/octet-stream' },
        body: file,
        credentials: 'same-origin',
      });
      try {
        let res = await upload();
        // The tree moved on while the file was being chosen (another event, a redraw):
        // the file is not lost when its control is still there in the tree now shown.
        for (let again = 0; res.status === 409 && again < 3; again++) {
          await load();
          if (!findById(latest && latest.tree, n.id)) break;
          res = await upload();
        }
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

  // The field's place, colour and shape belong to its whole box: the left view ("Amount in
  // EUR"), the input and the clear button stand in it side by side. The input alone answers
  // for the view's id, so focus and edits find it and not the box.
  function field(n) {
    const wrap = place(el('div', 'fieldwrap'), n);
    delete wrap.dataset.id;
    const left = node(n.left);
    if (left) wrap.appendChild(left);
    const input = el('input', 'field');
    input.dataset.id = String(n.id);
    input.type = n.secure ? 'password' : 'text';
    input.inputMode = n.kb || 'text';
    input.value = n.text;
    input.placeholder = n.ph || '';
    if (n.an || n.ph) input.setAttribute('aria-label', n.an || n.ph);
    input.disabled = !!n.dis;
    input.autocomplete = 'off';
    sendsEdits(input, n);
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
      clear.setAttribute('aria-label', 'Clear');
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

  // Focus and every change of `input`'s text go to the server as the view `n`'s focus and
  // range edits. The text the server holds rides along in data-text.
  function sendsEdits(input, n) {
    input.dataset.text = n.text;
    input.dataset.sel = JSON.stringify(n.sel || [0, 0]);
    input.addEventListener('focus', () => {
      if (!rendering && latest && latest.tree.fr !== n.id) send({ id: n.id, kind: 'focus' });
    });
    input.addEventListener('input', () => {
      const before = input.dataset.text;
      input.dataset.text = input.value;
      send({ id: n.id, kind: 'edit', before, after: input.value });
    });
  }

  // A text view: a text area whose line breaks are text like any other (Enter types one).
  function textView(n) {
    const area = place(el('textarea', 'textview ' + n.c), n);
    area.value = n.text;
    area.readOnly = !!n.ro;
    area.disabled = !!n.dis;
    if (n.an) area.setAttribute('aria-label', n.an);
    sendsEdits(area, n);
    area.addEventListener('keydown', (ev) => {
      if (ev.key === 'Escape') send({ id: n.id, kind: 'blur' });
    });
    return area;
  }

  // A date picker: the browser's date input. A day the program refuses (an emptied input)
  // is answered by the tree, which puts its own day back.
  function dateInput(n) {
    const input = place(el('input', 'date ' + n.c), n);
    input.type = 'date';
    input.value = n.day || '';
    input.disabled = !!n.dis;
    if (n.an) input.setAttribute('aria-label', n.an);
    input.addEventListener('change', () => send({ id: n.id, kind: 'date', value: input.value }));
    return input;
  }

  function navbar(n) {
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
      const row = el('div', 'row' + (r.est ? ' est' : ''));
      row.style.top = r.y + 'px';
      if (!r.est) row.style.height = r.h + 'px';
      row.dataset.s = String(r.s);
      row.dataset.r = String(r.r);
      row.dataset.y = String(r.y);
      row.dataset.h = String(r.h);
      const cell = children(el('div', 'cell ' + (r.cell.c || '') + (r.cell.sel ? ' selected' : '')), r.cell.k);
      cell.dataset.id = String(r.cell.id);
      // A cell holding controls of its own (a text field) is reached through them: as a
      // button itself it would nest interactive elements, which assistive technology
      // cannot announce.
      if (!cell.querySelector('button, input, textarea')) {
        cell.setAttribute('role', 'button');
        cell.tabIndex = 0;
      }
      if (r.cell.sel) cell.setAttribute('aria-current', 'true');
      if (r.cell.an && cell.getAttribute('role') === 'button') cell.setAttribute('aria-label', r.cell.an);
      // A field alone in its section, with no text of its own beside it, is named by the
      // section's header ("Weight"); its placeholder ("1") stays a hint.
      const section = (n.sections || [])[r.s];
      const fields = cell.querySelectorAll('input.field');
      if (section && typeof section.h === 'string' && fields.length === 1 &&
          (n.rows || []).filter((o) => o.s === r.s).length === 1 &&
          !Array.from(cell.querySelectorAll('.label')).some((l) => l.textContent.trim())) {
        fields[0].setAttribute('aria-label', section.h);
      }
      // The checkmark is drawn, not read: a ticked row says so itself.
      if (r.cell.acc === 'check' && cell.getAttribute('role') === 'button') cell.setAttribute('aria-pressed', 'true');
      if (r.cell.bg) cell.style.background = r.cell.bg;
      activate(cell, (ev) => {
        if (ev.target !== cell && ev.target.closest('button, input, textarea')) return;
        send({ id: r.cell.id, kind: 'select' });
      });
      row.appendChild(cell);
      if (r.cell.acc) {
        const a = el('span', 'accessory');
        a.textContent = ACCESSORIES[r.cell.acc] || '';
        a.setAttribute('aria-hidden', 'true');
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
        d.setAttribute('aria-label', 'Insert');
        d.addEventListener('click', () => send({ id: r.cell.id, kind: 'insert' }));
        row.appendChild(d);
      }
      content.appendChild(row);
    }
    if (n.fv) content.appendChild(node(n.fv));
    e.dataset.off = String(n.off || 0);
    e.dataset.vh = String(n.vh || 0);
    e.dataset.ch = String(n.ch || 0);
    e.addEventListener('scroll', () => {
      if (rendering) return;
      userScroll.set(n.id, { top: e.scrollTop, time: Date.now() });
      clearTimeout(scrollTimers.get(n.id));
      scrollTimers.set(n.id, setTimeout(() => {
        // The table may have been drawn again meanwhile: read the one on screen. Only what the
        // program does not hold yet is sent: a redraw at its own offset sends nothing.
        const live = phone.querySelector('.table[data-id="' + String(n.id) + '"]');
        if (!live) return;
        const top = serverOffset(live, userScroll.get(n.id).top);
        if (Math.abs(top - Number(live.dataset.off)) >= 1) send({ id: n.id, kind: 'scroll', value: top });
      }, 120));
    });
    return e;
  }

  // The offset the program holds for the page's `top`: the room the page keeps under the
  // last row (for a floating button) is the page's own, beyond the program's last offset.
  function serverOffset(t, top) {
    return Math.max(0, Math.min(top, Number(t.dataset.ch) - Number(t.dataset.vh)));
  }

  // Rows whose height the program only estimated are laid out by their content: each
  // follows the one above at its drawn height, and the heights (and the height the table
  // is shown at) go back to the program, so the rows it sends are the rows in view.
  function settleTable(t, report) {
    const rows = Array.from(t.querySelectorAll(':scope > .content > .row'));
    // All heights first, then the moves: a row's height does not depend on where it sits,
    // and reading after each move would lay the table out again for every row.
    const heights = rows.map((row) => (row.classList.contains('est') ? Math.ceil(row.getBoundingClientRect().height) : null));
    const measured = [];
    let shift = 0;
    let prevEnd = null;
    let prevServerEnd = null;
    rows.forEach((row, i) => {
      const y = Number(row.dataset.y);
      const h = Number(row.dataset.h);
      if (prevServerEnd !== null && Math.abs(y - prevServerEnd) < 0.5) {
        shift = prevEnd - y;
      }
      if (shift) row.style.top = (y + shift) + 'px';
      let drawn = h;
      if (heights[i] !== null) {
        drawn = heights[i];
        if (Math.abs(drawn - h) > 1) measured.push([Number(row.dataset.s), Number(row.dataset.r), drawn]);
      }
      prevEnd = y + shift + drawn;
      prevServerEnd = y + h;
    });
    const content = t.querySelector(':scope > .content');
    if (measured.length) {
      const total = measured.reduce((sum, m) => sum + m[2], 0) -
        rows.filter((r) => r.classList.contains('est')).reduce((sum, r) =>
          measured.some((m) => String(m[0]) === r.dataset.s && String(m[1]) === r.dataset.r) ? sum + Number(r.dataset.h) : sum, 0);
      content.style.height = Math.max(0, Number(t.dataset.ch) + total) + 'px';
    }
    if (!report) return;
    const viewport = Math.round(t.clientHeight);
    const value = {};
    if (measured.length) value.rows = measured;
    if (viewport > 0 && Math.abs(viewport - Number(t.dataset.vh)) > 1) value.viewport = viewport;
    if (!value.rows && !value.viewport) return;
    const key = JSON.stringify(value);
    const id = Number(t.dataset.id);
    if (sentMeasures.get(id) === key) return;
    sentMeasures.set(id, key);
    send({ id, kind: 'measure', value });
  }

  function alert(n) {
    const box = place(el('div', 'alert' + (n.style === 'sheet' ? ' sheet' : '')), n);
    if (typeof n.title === 'string') {
      const t = el('div', 'atitle');
      t.textContent = n.title;
      t.id = 'alert-title-' + n.id;
      box.setAttribute('aria-labelledby', t.id);
      box.appendChild(t);
    }
    if (typeof n.message === 'string') {
      const m = el('div', 'amessage');
      m.textContent = n.message;
      m.id = 'alert-message-' + n.id;
      box.setAttribute('aria-describedby', m.id);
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

  function focusedId() {
    const a = document.activeElement;
    if (!a || a === document.body || !phone.contains(a)) return null;
    const owner = a.closest('[data-id]');
    return owner ? owner.dataset.id : null;
  }

  function focusById(id) {
    if (id === null || id === undefined) return false;
    const e = phone.querySelector('[data-id="' + String(id) + '"]');
    if (!e) return false;
    const target = e.matches('button, input, textarea, [tabindex]') ? e : e.querySelector('button, input, textarea, [tabindex]');
    if (!target || target.disabled) return false;
    target.focus({ preventScroll: true });
    return document.activeElement === target;
  }

  function render(state) {
    rendering = true;
    const driven = userDriven;
    userDriven = false;
    try {
      const tree = state.tree;
      const hadFocus = focusedId();
      const before = levelOpeners.length;
      phone.replaceChildren();
      const levels = tree.levels || [];
      levels.forEach((level, i) => {
        const div = el('div', 'level' + (level.overlay ? ' overlay' : '') + (level.inert ? ' inert' : ''));
        if (level.inert) div.inert = true;
        const root = node(level.root);
        if (root) div.appendChild(root);
        if (i > 0) {
          div.setAttribute('role', root && root.classList.contains('alert') ? 'alertdialog' : 'dialog');
          div.setAttribute('aria-modal', 'true');
          // Named by its title; a sheet without title or message by its choices.
          const label = div.querySelector('.atitle, .amessage, .navbar .title .label');
          const choices = Array.from(div.querySelectorAll('.alert .actions button')).map((b) => b.textContent);
          if (label) div.setAttribute('aria-label', label.textContent);
          else if (choices.length) div.setAttribute('aria-label', choices.join(', '));
        }
        // Reading order is drawing order: the bar first, a floating button last.
        div.querySelectorAll('.navbar').forEach((bar) => bar.parentElement.prepend(bar));
        div.querySelectorAll('.FABButton').forEach((fab) => fab.parentElement.append(fab));
        if (div.querySelector('.FABButton')) div.querySelectorAll('.table').forEach((t) => t.classList.add('fab-inset'));
        // An item of an open add menu is named by its title, not by its icon (two items may
        // share an icon, and the icon's name says nothing of what the item does).
        div.querySelectorAll('.FABMenuItem').forEach((item) => {
          const label = item.querySelector('.label');
          const button = item.querySelector('button');
          if (!label || !button || !label.textContent.trim()) return;
          button.setAttribute('aria-label', label.textContent.trim());
          label.setAttribute('aria-hidden', 'true');
        });
        // A switch is named by the label drawn before it (a settings row's text).
        div.querySelectorAll('input.switch').forEach((sw) => {
          let prev = sw.previousElementSibling;
          while (prev && !prev.classList.contains('label')) prev = prev.previousElementSibling;
          if (prev && prev.textContent.trim()) sw.setAttribute('aria-label', prev.textContent.trim());
        });
        // A field without a placeholder is named by the labels drawn around it ("1 EUR =",
        // the field, "USD").
        div.querySelectorAll('input.field:not([aria-label])').forEach((input) => {
          const wrap = input.parentElement;
          const near = (e, step) => {
            while (e && !(e.classList.contains('label') && e.textContent.trim())) e = e[step];
            return e ? e.textContent.trim() : '';
          };
          // The field's own left view comes first, else the label before the field.
          const before = near(input.previousElementSibling, 'previousElementSibling') ||
            near(wrap.previousElementSibling, 'previousElementSibling');
          const name = [before,
            near(wrap.nextElementSibling, 'nextElementSibling')].filter((t) => t).join(' ');
          if (name) input.setAttribute('aria-label', name);
        });
        phone.appendChild(div);
      });
      for (const t of phone.querySelectorAll('.table')) {
        const mine = userScroll.get(Number(t.dataset.id));
        const off = Number(t.dataset.off);
        const keep = mine && (Date.now() - mine.time < 600 || Math.abs(serverOffset(t, mine.top) - off) < 1);
        t.scrollTop = keep ? mine.top : off;
      }
      // Focus: the field being edited; else a dialog that opened takes it, and gives it back
      // to what opened it when it closes; else it stays where it was (by view id).
      let focused = false;
      if (typeof tree.fr === 'number') {
        const input = phone.querySelector('input[data-id="' + String(tree.fr) + '"], textarea[data-id="' + String(tree.fr) + '"]');
        if (input) {
          input.focus();
          const sel = JSON.parse(input.dataset.sel);
          input.setSelectionRange(sel[0], sel[0] + sel[1]);
          focused = true;
        }
      }
      if (levels.length > before && before > 0) {
        while (levelOpeners.length < levels.length) levelOpeners.push(hadFocus);
        const top = phone.lastElementChild;
        const first = top && top.querySelector('button:not(:disabled), input:not(:disabled), textarea:not(:disabled), [tabindex="0"]');
        if (!focused && first) {
          first.focus({ preventScroll: true });
          focused = true;
        }
      } else if (levels.length < before) {
        const opener = levelOpeners[levels.length];
        levelOpeners = levelOpeners.slice(0, levels.length);
        if (!focused) focused = focusById(opener);
      }
      while (levelOpeners.length < levels.length) levelOpeners.push(null);
      if (!focused) focused = focusById(hadFocus);
      if (!focused && hadFocus !== null) {
        // What had focus is gone (another screen came): start at the top screen's first control.
        const top = phone.lastElementChild;
        const first = top && top.querySelector('button:not(:disabled), input:not(:disabled), textarea:not(:disabled), [tabindex="0"]');
        if (first) first.focus({ preventScroll: true });
      }
      phone.querySelectorAll('.table').forEach((t) => settleTable(t, driven));
    } finally {
      rendering = false;
      mark(DRAWN_MARK);
    }
  }

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (!latest) return;
      userDriven = true;
      render(latest);
    }, 150);
  });

  load();
})();
