// What the interpreter's thread asks of the page in the threaded build, as a
// JavaScript library of the module. Each call runs on the page's thread,
// queued there, and returns at once; the page answers through shared memory,
// waking the interpreter with Atomics.notify where it waits.
mergeInto(LibraryManager.library, {
  // Asks the page for the next console line. The answer, stored at [answer],
  // is the line's length or -1 at the end of the input; the line itself goes
  // into [buffer] of [capacity] bytes, NUL-ended, when it fits.
  // [dropTyped]: a Ctrl-C came first, and what was typed ahead is gone.
  web_ask_line__proxy: 'async',
  web_ask_line: function (buffer, capacity, dropTyped, answer) {
    // Where the page looks to see the interpreter asking before it is told.
    Module.kiploLineAnswer = answer;
    Module.kiploConsole.readLine(dropTyped !== 0).then(function (line) {
      var length = -1;
      if (line !== null) {
        length = line.length;
        if (length < capacity) {
          HEAPU8.set(line, buffer);
          HEAPU8[buffer + length] = 0;
        }
      }
      Atomics.store(HEAP32, answer >> 2, length);
      Atomics.notify(HEAP32, answer >> 2);
    });
  },

  // Shows what the ring of [size] bytes at [ring] holds between the counts at
  // [taken] and [written], and hands the room back to the interpreter once
  // the console pane has caught up with its backlog: the interpreter's
  // writes wait for room, which is the back-pressure on its output. [queued]
  // is cleared before the counts are read, so a write made meanwhile queues
  // another drain; what is shown but not yet handed back is not shown again.
  web_drain_console__proxy: 'async',
  web_drain_console: function (ring, size, queued, written, taken) {
    Atomics.store(HEAP32, queued >> 2, 0);
    var end = Atomics.load(HEAPU32, written >> 2);
    var start = Module.kiploShown !== undefined ? Module.kiploShown : Atomics.load(HEAPU32, taken >> 2);
    var bytes = new Uint8Array((end - start) >>> 0);
    for (var i = 0; i < bytes.length; i++) bytes[i] = HEAPU8[ring + ((start + i) & (size - 1))];
    Module.kiploShown = end;
    Module.kiploConsole.write(bytes);
    Module.kiploConsole.drained().then(function () {
      Atomics.store(HEAPU32, taken >> 2, end);
      Atomics.notify(HEAP32, taken >> 2);
    });
  },

  // The interpreter has ended; queued after its last drain, so the page has
  // shown everything by then.
  web_interpreter_ended__proxy: 'async',
  web_interpreter_ended: function () { Module.kiploEnded(); },
});
