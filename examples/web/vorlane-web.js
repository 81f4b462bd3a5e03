// The caller's side of a telnet line to the door, in the browser: a
// WebSocket to the gateway carries the telnet bytes both ways.
(function () {
  "use strict";
  const COLS = 80, ROWS = 25;
  // Says UTF-8 in its name, so the door sends UTF-8 without probing.
  const TERMINAL_TYPE = "XTERMJS-UTF-8";
  const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
  const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

  // The PC's sixteen colours, in ANSI order.
  const term = new Terminal({
    cols: COLS, rows: ROWS, scrollback: 0, cursorBlink: true,
    fontFamily: '"Vorlane PC", "DejaVu Sans Mono", monospace', fontSize: 16,
    fontWeight: "normal", fontWeightBold: "normal", drawBoldTextInBrightColors: true,
    customGlyphs: true, minimumContrastRatio: 1,
    theme: {
      background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa",
      black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
      blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
      brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
      brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
    },
  });
  window.vorlaneTerminal = term;  // for the page's tests
  const screen = document.getElementById("screen");
  const status = document.getElementById("status");
  term.open(screen);

  function fit() {
    screen.style.transform = "none";
    const keys = document.getElementById("keys");
    const room = window.innerHeight - status.offsetHeight - keys.offsetHeight - 8;
    const scale = Math.min(window.innerWidth / screen.offsetWidth, room / screen.offsetHeight);
    screen.style.transform = "scale(" + scale + ")";
    screen.style.marginBottom = (screen.offsetHeight * (scale - 1)) + "px";
  }
  window.addEventListener("resize", fit);
  document.fonts.ready.then(fit);
  fit();

  const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/door";
  const ws = new WebSocket(url, ["binary"]);
  ws.binaryType = "arraybuffer";
  const encoder = new TextEncoder();

  function send(bytes) {
    if (ws.readyState === WebSocket.OPEN) ws.send(new Uint8Array(bytes));
  }
  function sendText(text) {
    const out = [];
    for (const b of encoder.encode(text)) {
      out.push(b);
      if (b === IAC) out.push(IAC);
    }
    send(out);
  }

  // Telnet: the door asks for the terminal type and the window size; every
  // other option is refused, and nothing is answered twice.
  const told = new Set();
  function answer(verb, option) {
    const key = verb * 256 + option;
    if (told.has(key)) return;
    told.add(key);
    send([IAC, verb, option]);
  }
  let state = 0, command = 0, sub = [];
  function telnet(bytes) {
    let data = [];
    for (const b of bytes) {
      switch (state) {
        case 0:
          if (b === IAC) state = 1; else data.push(b);
          break;
        case 1:
          if (b === IAC) { data.push(IAC); state = 0; }
          else if (b === SB) { sub = []; state = 3; }
          else if (b >= WILL && b <= DONT) { command = b; state = 2; }
          else state = 0;
          break;
        case 2:
          if (command === DO) {
            if (b === TTYPE || b === NAWS || b === BINARY) answer(WILL, b); else answer(WONT, b);
            if (b === NAWS) send([IAC, SB, NAWS, 0, COLS, 0, ROWS, IAC, SE]);
          } else if (command === WILL) {
            if (b === ECHO || b === SGA || b === BINARY) answer(DO, b); else answer(DONT, b);
          }
          state = 0;
          break;
        case 3:
          if (b === IAC) state = 4; else if (sub.length < 64) sub.push(b);
          break;
        case 4:
          if (b === SE) {
            if (sub[0] === TTYPE && sub[1] === 1)
              send([IAC, SB, TTYPE, 0, ...encoder.encode(TERMINAL_TYPE), IAC, SE]);
            state = 0;
          } else {
            if (sub.length < 64) sub.push(b);
            state = 3;
          }
          break;
      }
    }
    if (data.length) term.write(new Uint8Array(data));
  }

  ws.onopen = function () { status.textContent = ""; term.focus(); };
  ws.onmessage = function (e) { telnet(new Uint8Array(e.data)); };
  ws.onclose = function () {
    status.textContent = "The door has hung up. Reload the page to call again.";
    document.body.dataset.ended = "yes";
  };
  status.textContent = "Calling…";
  term.onData(sendText);
  for (const button of document.querySelectorAll("#keys button")) {
    button.addEventListener("click", function () { sendText(button.dataset.send); term.focus(); });
  }
})();
