// Talking to the program: the version of the tree the page holds, the user's events sent
// one at a time in the order they happened, a stale tree never drawn over newer typing nor
// under a press, a tree showing the field being typed in gone drawn at once, a tap refused
// as stale sent once more, and the back-off while the program cannot be reached. Edits and selections name the text they were made on, so the program
// carries them onto its own text whatever the tree's version. What the program changes by
// itself reaches the page through a wait it keeps out (a long poll) while it is shown; a
// wait that fails says the program is gone, one answered 503 that it stops; while waits are
// refused the regular poll stands in. It touches no page and no network itself: everything
// it does to the world goes through `io`, so it runs the same under node as in the browser.

// io:
//   postEvent(event)          -> Promise<{status, body}>: the program's answer to one event
//                                (body: its JSON, or null); rejects when it cannot be reached.
//   getTree()                 -> Promise<{ok, status, state}>: the current tree; rejects likewise.
//   waitNews(v, run)          -> Promise<{status, body}>: answers when the program has news
//                                for a page holding version `v` of run `run` (body.changed),
//                                or after a while without (503: it stops); rejects likewise.
//                                Optional: without it the page only polls.
//   visible()                 whether the page is shown (optional: always); a hidden page
//                                keeps no wait out.
//   postUpload(v, id, file)   -> Promise<{status, body}>: a chosen file for view `id` against
//                                tree version `v`; rejects likewise.
//   draw(state, userDriven, elsewhere, restarted)
//                             draws `state`; userDriven: it answers the user's own action;
//                             elsewhere: what it shows changed, since the last drawing, by
//                             more than this page's own actions the program took (another
//                             window, the program itself, a restart); restarted: another run
//                             of the program answers since the last drawing (the views of
//                             the run before are none of its own).
//   adopt(state)              a new state was accepted (its texts, commands, depth).
//   runCommands(commands)     the commands of a state that is not drawn (optional).
//   refused(event)            the program refused an edit: its text changed where the edit
//                             was made (another window typed there). Called before the
//                             answer's state, which shows the program's text, is drawn; the
//                             keystrokes typed after it, made on text the program refused,
//                             are dropped.
//   say(kind, text)           shows 'serverError', 'connectionLost', 'reconnected', 'tapLost',
//                             'keepsChanges' (a Back refused: the editor holds changes;
//                             `text`: the program's sentence naming its buttons),
//                             'inputRefused' (a Back refused: a field holds what the
//                             screen's check refused),
//                             'noWayBack' (a Back refused: the screen's own buttons close it),
//                             'cancelledElsewhere' (another window cancelled the editor this
//                             page showed), 'typingLost' (a keystroke reached an editor
//                             another window had closed), or null: nothing; 'unsaved' with
//                             its `text`, the sentence the program's last state gave for
//                             work an end of it takes back.
//   showing(kind)             whether that sentence is shown now.
//   reachable(yes)            false: the program cannot be reached, the page must take no input
//                             (what it took would be lost); true: it is back.
//   forgotten()               the program may not know what the page told it of itself (it was
//                             unreachable, or a new run of it answers): the page's measures must
//                             go again with the next drawing.
//   timer.set(fn, ms) -> handle, timer.clear(handle): one-shot timers.
export function createTransport(io) {
  let version = 0;
  let latest = null;
  let queue = [];             // events, and steps to run once the events before them are answered
  let sending = false;
  let out = null;             // the event sent and not answered yet
  let answered = 0;           // event replies accepted so far: a fetch of the tree begun before one is older
  let loading = false;
  let retryDelay = 0;         // back-off while the connection is lost (ms; 0: connected)
  let retryTimer = null;
  let userDriven = false;     // the next drawing answers the user's own action
  let elsewhere = false;      // the next drawing shows a change this page did not make
  let news = false;           // ... and not only in an answer to this page's own keystroke or report
  let newRun = false;         // the next drawing is the first of another run of the program
  let held = false;           // a press is under way: drawing waits for its end
  let heldBack = false;       // a drawing waited
  let waiting = false;        // a wait for news is out
  let waitsRefused = false;   // the last wait was refused: the regular poll stands in

  function send(event) {
    // Where the selection went in the end is all the program needs: a newer one takes the
    // place of one still waiting.
    const last = queue[queue.length - 1];
    if (event.kind === 'selection' && last && last.kind === 'selection' && last.id === event.id) {
      queue[queue.length - 1] = event;
    } else {
      queue.push(event);
    }
    pump();
  }

  // Runs `step(state)` with the latest state once every event queued before it is answered
  // (or dropped: then once the tree is fetched again).
  function afterSent(step) {
    queue.push({ step });
    pump();
  }

  function render() {
    if (held) {
      heldBack = true;
      return;
    }
    heldBack = false;
    const driven = userDriven;
    const changedElsewhere = elsewhere;
    const restarted = newRun;
    userDriven = false;
    elsewhere = false;
    news = false;
    newRun = false;
    io.draw(latest, driven, changedElsewhere, restarted);
  }

  // Any view of the tree on top: the program wants an id it knows for the page's own events.
  function someId() {
    const levels = latest && latest.tree.levels;
    const top = levels && levels[levels.length - 1];
    return top && top.root ? top.root.id : null;
  }

  async function pump() {
    if (sending || queue.length === 0 || retryDelay) return;
    sending = true;
    const pending = queue.shift();
    if (pending.step) {
      sending = false;
      if (latest) pending.step(latest);
      if (queue.length) pump(); else if (latest) render();
      return;
    }
    const event = { id: pending.id, kind: pending.kind, v: version };
    if (event.id === null || event.id === undefined) event.id = someId();
    if (pending.value !== undefined) event.value = pending.value;
    const madeOn = latest;
    let refetch = false;
    out = pending;
    try {
      const { status, body } = await io.postEvent(event);
      out = null;
      // The program stops: what the event did would not be kept, so it counts as not sent.
      if (status === 503) throw new Error('stopping');
      if (status >= 500) {
        io.say('serverError');
        refetch = true;
      } else if (status >= 200 && status < 300) {
        // An event taken: a failure said before is over. What a restart took back stays said
        // until another sentence takes its place: the page's own events (its measures) follow
        // a restart at once.
        if (io.showing('serverError') || io.showing('tapLost')) io.say(null);
      } else {
        // Stale tree, a view that is gone, a refused action: the event is dropped; the
        // page shows what the program shows now.
        refetch = !(body && body.state);
      }
      if (status === 409 && pending.kind === 'edit') {
        // What was typed after it was typed onto text the program refused: the field shows
        // the program's text again, and the user goes on from there. What was typed after a
        // clear of the field was typed onto its empty text, which the clear still makes.
        const cleared = queue.findIndex((e) => e.id === pending.id && e.kind === 'clear');
        const end = cleared < 0 ? queue.length : cleared;
        queue = queue.filter((e, i) => i >= end || !(e.id === pending.id && (e.kind === 'edit' || e.kind === 'selection')));
        io.refused(pending);
      }
      // A refusal the page tells apart, by the code the program gives it.
      const code = status === 422 && body ? body.code : undefined;
      if (code === HOLDS_CHANGES && pending.kind === 'back') {
        io.say('keepsChanges', typeof body.say === 'string' ? body.say : undefined);
      }
      if (code === NO_WAY_BACK && pending.kind === 'back') io.say('noWayBack');
      // The bar's Back is a tap; refused so, it says why as Esc does, and is no tap lost.
      if (code === INPUT_REFUSED && (pending.kind === 'back' || pending.kind === 'tap')) io.say('inputRefused');
      // A measure made on a tree the program has moved on from (stale, or of a table no
      // longer shown) goes again when its table is drawn next: else the program would go on
      // laying those rows out at their estimates, and the page would not send what it
      // believes it told. Any other refusal would come again.
      if (pending.kind === 'measure' && (status === 409 || code === VIEW_GONE)) {
        io.forgotten();
      }
      // A tap made on a tree the program has since moved on from (a fetch or the program
      // itself moved it) is not lost: it goes once more when its view is still there and
      // shows the same. Otherwise a refused tap came to nothing, and the user is told.
      const tap = status >= 400 && status < 500 && RESENT.has(pending.kind) && code !== INPUT_REFUSED;
      const again = tap && status === 409 && !pending.resent && body && sameView(madeOn, body.state, event.id);
      if (again) queue.unshift(Object.assign({}, pending, { id: event.id, resent: true }));
      else if (tap) io.say('tapLost');
      if (body && body.state) {
        userDriven = true;
        // What the answer to a keystroke (or to the page's own report) shows beyond the
        // keystroke was done elsewhere: the program may still take one for an editor that
        // another window's Cancel is closing.
        const typingGone = accept(body.state, status >= 200 && status < 300 && !PASSIVE.has(pending.kind),
          code === VIEW_GONE && pending.kind === 'edit', PASSIVE.has(pending.kind) && !code);
        answered++;
        // The screen being typed in is gone: the person sees so at once, not once the events
        // still waiting are answered (keys typed on would keep it from them for ever).
        if (typingGone && queue.length && !typingAhead(latest)) render();
      }
    } catch (e) {
      out = null;
      lost();
    }
    sending = false;
    if (refetch) {
      drop();
      load();
    } else if (queue.length) {
      pump();
    } else if (latest && !retryDelay) {
      render();
    }
  }

  // Drops the events still queued: the page draws what the program shows now. Measures among
  // them go again with the next drawing. The steps waiting for them stay, to run once the
  // tree is fetched: a row asked for the keyboard's focus would otherwise wait for ever.
  function drop() {
    if (queue.some((e) => e.kind === 'measure')) io.forgotten();
    queue = queue.filter((e) => e.step);
  }

  // Takes `state` as the latest; `own`: it answers this page's own event, taken;
  // `typedGone`: it answers a keystroke refused as its field is gone. Answers whether it
  // shows the field typed in gone (then the events waiting for views gone from it are
  // dropped).
  function accept(state, own = false, typedGone = false, passive = false) {
    if (!state || typeof state.v !== 'number' || !state.tree) return false;
    // Another run of the program: the measures it had are gone, and the drawing that
    // follows sends them again. When the last state of the run before showed work not yet
    // saved (an open editor), its end took that work back: the user is told, once.
    const restarted = latest && state.run !== latest.run;
    // An answer older than the tree taken already (it was on its way while a newer tree was
    // fetched) would draw back what is gone: only its commands, handed to this page, count.
    if (latest && !restarted && state.v < latest.v) {
      if (Array.isArray(state.commands) && state.commands.length && io.runCommands) io.runCommands(state.commands);
      return false;
    }
    const lostWork = restarted && typeof latest.unsaved === 'string' ? latest.unsaved : '';
    // An editor this page showed was cancelled, and not by this page: what it showed there
    // was not saved.
    const cancelled = !own && !restarted && cancelledSince(state);
    // The field being typed in is gone, and not by this page's doing: what waits to go for
    // the views gone with it would only be refused, one answer after the other, while the
    // person waits to see why.
    const typingGone = !own && !restarted && (typedGone || typedInGone(state));
    const gone = typingGone ? dropGone(state) : [];
    // Keystrokes for an editor another window closed (saved) meanwhile were not kept.
    // (Cancelled, it is said as such.)
    const typingLost = typingGone && !cancelled && !!latest && typeof latest.unsaved === 'string' &&
      typeof state.unsaved !== 'string';
    // What Back was told of a screen is over once it is no longer on top (it went, or
    // another came over it), and what it was told of an editor's changes once the work the
    // screens held is gone (saved, or cancelled).
    const left = !!latest && state.tree.depth !== latest.tree.depth;
    const workGone = !!latest && typeof latest.unsaved === 'string' && typeof state.unsaved !== 'string';
    // A new tree that does not answer an action of this page the program took shows what
    // was done elsewhere (a refused action changed nothing).
    if (restarted || (!own && (!latest || state.v !== latest.v))) {
      elsewhere = true;
      if (!passive) news = true;
    } else if (own && !news) {
      // The answer to this page's own action is drawn as its outcome: what only the page's
      // own keystroke answered just before it (its drawing held behind the action) showed
      // is no change made elsewhere, and takes no focus from where the action leads.
      elsewhere = false;
    }
    if (restarted) {
      io.forgotten();
      userDriven = true;
      newRun = true;
    }
    version = state.v;
    latest = state;
    io.adopt(state);
    if (lostWork) io.say('unsaved', lostWork);
    else if (cancelled) io.say('cancelledElsewhere');
    else if (typingLost) io.say('typingLost');
    else if (gone.some((e) => RESENT.has(e.kind))) io.say('tapLost');
    else if ((left || workGone) && io.showing('keepsChanges')) io.say(null);
    else if (left && (io.showing('noWayBack') || io.showing('inputRefused'))) io.say(null);
    return typingGone;
  }

  // Drops the events waiting to go whose views `state` no longer shows, and answers them.
  // Measures among them go again with the next drawing.
  function dropGone(state) {
    const gone = queue.filter((e) => madeOnGone(e, state));
    if (gone.length === 0) return gone;
    queue = queue.filter((e) => !gone.includes(e));
    if (gone.some((e) => e.kind === 'measure')) io.forgotten();
    return gone;
  }

  // Whether keystrokes waiting to go (or the one out) were typed into a field `state` no
  // longer shows.
  function typedInGone(state) {
    return [out, ...queue].some((e) => e && e.kind === 'edit' && madeOnGone(e, state));
  }

  // Whether keystrokes wait to go for a field `state` still shows: drawing it would put
  // back the text they change.
  function typingAhead(state) {
    return [out, ...queue].some((e) => e && e.kind === 'edit' && !madeOnGone(e, state));
  }

  // Whether an editor the latest state showed had its work taken back by the time of `state`.
  function cancelledSince(state) {
    return !!latest && typeof latest.unsaved === 'string' && typeof state.dropped === 'number' &&
      typeof latest.dropped === 'number' && state.dropped > latest.dropped;
  }

  // Fetches the current tree and draws it when it is new or `fromUser` asked for it.
  async function load(fromUser = true) {
    if (loading) return;
    loading = true;
    const answeredBefore = answered;
    try {
      const { ok, status, state } = await io.getTree();
      if (status === 503) {
        lost();
      } else if (!ok) {
        io.say('serverError');
      } else {
        // An event answered while this fetch was out brought a tree at least as new: this
        // one may be older (its reply can overtake the event's), and drawing it would put
        // back text the user has typed since. An event still out will bring a newer one too,
        // unless this one shows the field being typed in gone: the person typing there sees
        // that at once.
        const newer = !!latest && state && state.run === latest.run && state.v > latest.v && !!state.tree;
        if (answered !== answeredBefore || (sending && !(newer && typedInGone(state) && !typingAhead(state)))) {
          // Its commands were handed to this page alone: they run though the tree is not drawn.
          if (state && Array.isArray(state.commands) && state.commands.length && io.runCommands) {
            io.runCommands(state.commands);
          }
          if (queue.length) pump();
          return;
        }
        const wasLost = retryDelay !== 0;
        retryDelay = 0;
        if (wasLost || io.showing('connectionLost')) {
          io.say('reconnected');
          io.reachable(true);
          io.forgotten();
        }
        const changed = !latest || state.v !== version || state.run !== latest.run;
        userDriven = fromUser || wasLost;
        accept(state);
        if (changed || fromUser) render();
        if (queue.length) pump();
      }
    } catch (e) {
      lost();
    } finally {
      loading = false;
      listen();
    }
  }

  // Keeps one wait for news out while the page is shown and the program answers: what it
  // changes by itself is fetched at once, its stop or its loss is known at once.
  async function listen() {
    if (!io.waitNews || waiting || loading || retryDelay || !latest) return;
    if (io.visible && !io.visible()) return;
    waiting = true;
    let answer;
    try {
      answer = await io.waitNews(version, latest.run);
    } catch (e) {
      waiting = false;
      if (!retryDelay) lost();
      return;
    }
    waiting = false;
    const { status, body } = answer;
    if (status === 503) {
      if (!retryDelay) lost();
      return;
    }
    waitsRefused = status !== 200;
    if (waitsRefused) return;  // the poll asks, and waits again after its fetch
    if (body && body.changed) load(false); else listen();
  }

  // The program cannot be reached: say so and try again, waiting longer each time. What the
  // page shows goes back to what the program last held: typing it never took is not left
  // looking accepted.
  function lost() {
    const first = !retryDelay;
    io.say('connectionLost');
    io.reachable(false);
    drop();
    if (first && latest) render();
    retryDelay = retryDelay ? Math.min(retryDelay * 2, 8000) : 500;
    io.timer.clear(retryTimer);
    retryTimer = io.timer.set(() => load(true), retryDelay);
  }

  // A file chosen for the view `id`. The tree may move on while it is chosen (another event,
  // a redraw): the file is not lost when its control is still there in the tree now shown.
  async function upload(id, file) {
    try {
      let res = await io.postUpload(version, id, file);
      for (let again = 0; res.status === 409 && again < 3; again++) {
        await load();
        if (!findById(latest && latest.tree, id)) break;
        res = await io.postUpload(version, id, file);
      }
      if (res.body && res.body.state) {
        accept(res.body.state, res.status >= 200 && res.status < 300);
        render();
      } else {
        await load();
      }
    } catch (err) {
      await load();
    }
  }

  return {
    send,
    afterSent,
    upload,
    // Starts: fetches the first tree.
    start: () => load(),
    // Catches up with what other tabs did, unless waiting out a lost connection.
    catchUp: () => (retryDelay ? undefined : load(false)),
    // The same, and not while an event is out either, nor while a wait for news stands
    // for it (the regular poll).
    poll: () => (retryDelay || sending || (waiting && !waitsRefused) ? undefined : load(false)),
    // A press (a pointer down on the page) begins: the page is not drawn anew under it, so
    // what the pointer went down on is still there when it comes up.
    holdDrawing() {
      held = true;
    },
    // The press ended and its own event, if any, was sent: a drawing that waited is made,
    // unless events are still to be answered (their answer is drawn then).
    releaseDrawing() {
      held = false;
      if (heldBack && latest && !sending && queue.length === 0 && !retryDelay) render();
    },
    // Draws the latest state again (the page's size changed), as for the user's own action.
    redraw() {
      if (!latest) return;
      userDriven = true;
      render();
    },
    // The latest state accepted, or null before the first.
    current: () => latest,
  };
}

// The user's actions that go once more when refused as made on an older tree (a field's
// clear button is a tap).
const RESENT = new Set(['tap', 'select', 'toggle', 'clear']);

// Events that only carry typing, the caret or what the page did itself (its scrolling,
// measures, rows drawn for Tab): none of them closes a screen or takes work back.
const PASSIVE = new Set(['edit', 'selection', 'focus', 'blur', 'scroll', 'measure', 'reveal']);

// The refusals the page tells apart, by the code the program's answer gives them: the
// event's view is gone from the tree shown now; a Back refused as the screen holds changes
// not saved; a Back refused as only the screen's own buttons close it; a Back refused as
// the screen's check refused what a field holds.
const VIEW_GONE = 'viewGone';
const HOLDS_CHANGES = 'holdsChanges';
const NO_WAY_BACK = 'noWayBack';
const INPUT_REFUSED = 'inputRefused';

// Whether the event `e` (null: none) was made on a view that `state` no longer shows. An
// event for the screen itself (no id) or a step is made on none.
function madeOnGone(e, state) {
  return !!e && !e.step && e.id !== null && e.id !== undefined && !findById(state.tree, e.id);
}

// Whether the view `id` is in both states and shows the same in each: a row's cell taken
// for another row, or a button given another title, is not what the user tapped.
function sameView(before, after, id) {
  const a = before && findById(before.tree, id);
  const b = after && findById(after.tree, id);
  return !!a && !!b && JSON.stringify(a) === JSON.stringify(b);
}

// The node of `tree` with view id `id`, or null.
export function findById(node, id) {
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
