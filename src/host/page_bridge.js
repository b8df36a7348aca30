// The page side of the host bridge, which the program injects into each of its windows before the
// page's own scripts run. Every method answers with a Promise; the host checks each call against the
// window's label and the page's address, so nothing here is a guard. The program fills in the
// window's label and the name of its "moved" event where the call at the end names them; the one
// function scope keeps the bridge's own names out of the page's globals.
(function (label, movedEvent) {
  if (window.top !== window.self || window.quendal) return;
  const salt = Math.random().toString(36).slice(2);
  let nextId = 0;
  const pending = new Map();
  const handlers = new Map();
  const queued = [];
  let host = null;

  function send(operation, args) {
    return new Promise((resolve, reject) => {
      const id = salt + ':' + ++nextId;
      pending.set(id, { resolve, reject });
      const message = [id, operation, JSON.stringify(args === undefined ? {} : args)];
      if (host) host.call(...message);
      else queued.push(message);
    });
  }

  // An error inside the bridge reaches the page's own error handler with its real message (the
  // browser would only report "Script error." for an injected script).
  function report(error) {
    try {
      window.dispatchEvent(
        new ErrorEvent('error', {
          message: String(error && error.message ? error.name + ': ' + error.message : error),
          filename: 'quendal-bridge',
          error,
        }),
      );
    } catch (_) {
      /* nothing left to tell */
    }
  }

  // The message types of Qt's web-channel protocol (as QWebChannelMessageTypes names them), those this
  // bridge sends or reads. Qt's own client, qwebchannel.js, is not injected: the bridge speaks the
  // protocol itself so that every message id carries its document's salt (below).
  const MessageType = Object.freeze({
    signal: 1,
    init: 3,
    idle: 4,
    invokeMethod: 6,
    connectToSignal: 7,
    response: 10,
  });

  // The host's channel, spoken directly: learn the bridge's method and signal numbers, connect the two
  // signals, then send the calls queued so far. The window keeps one channel across its documents; every
  // message id carries this document's salt, and an answer meant for the document before this one is
  // dropped instead of reaching a stranger's callback.
  function connect() {
    const transport = window.qt && window.qt.webChannelTransport;
    if (!transport) {
      setTimeout(connect, 5);
      return;
    }
    const prefix = salt + ':';
    const post = (message) => transport.send(JSON.stringify(message));
    const signals = new Map();
    let callMethod = null;
    let nextMessage = 0;

    function replied(id, ok, value) {
      const waiting = pending.get(id);
      if (!waiting) return;
      pending.delete(id);
      if (ok) waiting.resolve(JSON.parse(value));
      else waiting.reject(value);
    }

    function eventEmitted(event, payloadJson) {
      const set = handlers.get(event);
      if (!set) return;
      const payload = JSON.parse(payloadJson);
      for (const handler of [...set]) {
        try {
          handler({ event, payload });
        } catch (e) {
          console.error(e);
        }
      }
    }

    function described(object) {
      const index = (list, name) => {
        const entry = (list || []).find((e) => e[0] === name);
        return entry ? entry[1] : null;
      };
      callMethod = index(object.methods, 'call');
      signals.set(index(object.signals, 'replied'), replied);
      signals.set(index(object.signals, 'eventEmitted'), eventEmitted);
      for (const signal of signals.keys())
        post({ type: MessageType.connectToSignal, object: 'quendal_bridge', signal });
      post({ type: MessageType.idle });
      host = {
        call(...args) {
          post({
            type: MessageType.invokeMethod,
            object: 'quendal_bridge',
            method: callMethod,
            args,
            id: prefix + ++nextMessage,
          });
        },
      };
      for (const message of queued.splice(0)) host.call(...message);
    }

    transport.onmessage = (event) => {
      let message;
      try {
        message = typeof event.data === 'string' ? JSON.parse(event.data) : event.data;
      } catch (_) {
        return;
      }
      if (!message) return;
      try {
        if (
          message.type === MessageType.response &&
          message.id === prefix + 'init' &&
          message.data &&
          message.data.quendal_bridge
        ) {
          described(message.data.quendal_bridge);
        } else if (
          message.type === MessageType.signal &&
          message.object === 'quendal_bridge' &&
          signals.has(message.signal)
        ) {
          signals.get(message.signal)(...(message.args || []));
        }
      } catch (error) {
        report(error);
      }
    };
    post({ type: MessageType.init, id: prefix + 'init' });
  }

  function listen(event, handler) {
    event = String(event);
    let set = handlers.get(event);
    const first = !set;
    if (first) {
      set = new Set();
      handlers.set(event, set);
    }
    set.add(handler);
    const unlisten = () => {
      const current = handlers.get(event);
      if (!current || !current.delete(handler)) return;
      if (current.size === 0) {
        handlers.delete(event);
        send('event.unlisten', { event }).catch(() => {});
      }
    };
    const ready = first ? send('event.listen', { event }) : Promise.resolve();
    return ready.then(
      () => unlisten,
      (error) => {
        unlisten();
        throw error;
      },
    );
  }

  const quendal = {
    invoke(command, args = {}) {
      return send('invoke', { command: String(command), args });
    },
    listen,
    app: Object.freeze({
      getVersion() {
        return send('app.version');
      },
    }),
    shell: Object.freeze({
      open(address) {
        return send('shell.open', { address: String(address) }).then(() => undefined);
      },
    }),
    window: Object.freeze({
      label,
      close() {
        return send('window.close').then(() => undefined);
      },
      innerSize() {
        return send('window.inner_size');
      },
      outerPosition() {
        return send('window.outer_position');
      },
      setSize(size) {
        return send('window.set_size', { width: size.width, height: size.height }).then(() => undefined);
      },
      setPosition(position) {
        return send('window.set_position', { x: position.x, y: position.y }).then(() => undefined);
      },
      scaleFactor() {
        return send('window.scale_factor');
      },
      currentMonitor() {
        return send('window.current_monitor');
      },
      onMoved(handler) {
        return listen(movedEvent, (e) => handler(e.payload));
      },
      startDragging() {
        return send('window.start_dragging').then(() => undefined);
      },
      setFocusable(focusable) {
        return send('window.set_focusable', { focusable: focusable === true }).then(() => undefined);
      },
    }),
  };
  Object.defineProperty(window, 'quendal', {
    value: Object.freeze(quendal),
    writable: false,
    configurable: false,
    enumerable: true,
  });

  // Undecorated windows move by their marked header: a primary-button press on a drag region, outside
  // any control, starts a window drag.
  document.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      if (!e.target.closest('[data-drag-region]')) return;
      if (e.target.closest('button, input, a, select, textarea')) return;
      e.preventDefault();
      quendal.window.startDragging().catch(() => {});
    },
    true,
  );

  connect();
})(__QUENDAL_LABEL__, __QUENDAL_MOVED_EVENT__);
