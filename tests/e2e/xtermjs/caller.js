// A door's caller on xterm.js: runs the door on pipes, feeds its output to a headless
// xterm.js, whose answers go back to the door, and types a form fill as xterm.js's
// keyboard sends each key (src/common/input/Keyboard.ts: the cursor keys follow DECCKM,
// Backspace is DEL, End is CSI F, Insert and Delete CSI 2 ~ and CSI 3 ~, F3 SS3 R).
//
//   node caller.js MODULES WORKDIR -- DOOR ARGS...
//
// CALLER_PRELOAD: a library preloaded into the door alone (in Node it would speed up the
// timers too). Prints, just before ESC, what xterm.js's buffer shows, then the door's end:
//   cursor X Y
//   text Y CELLS            25 rows, each cell's character (UTF-8, a blank for none)
//   colours Y FG/BG ...     each cell's colours as RRGGBB, or "default" or "slotN"
//   exit CODE
//   error TEXT              when the door did not get that far
'use strict';

const { spawn } = require('child_process');
const path = require('path');

const [modules, workdir, dashes, binary, ...doorArgs] = process.argv.slice(2);
if (dashes !== '--' || !binary) {
  process.stderr.write('usage: node caller.js MODULES WORKDIR -- DOOR ARGS...\n');
  process.exit(2);
}
const { Terminal } = require(path.join(modules, '@xterm/headless'));

const kCols = 80;
const kRows = 25;
const term = new Terminal({ cols: kCols, rows: kRows, allowProposedApi: true });

// The slots the door sets (OSC 4), for cells in palette colours.
const slots = new Map();
term.parser.registerOscHandler(4, (data) => {
  const parts = data.split(';');
  for (let i = 0; i + 1 < parts.length; i += 2) {
    const m = /^rgb:([0-9a-f]{1,4})\/([0-9a-f]{1,4})\/([0-9a-f]{1,4})$/i.exec(parts[i + 1]);
    if (!m) continue;
    const c = m.slice(1).map((h) => Math.round((parseInt(h, 16) * 255) / (16 ** h.length - 1)));
    slots.set(Number(parts[i]), c);
  }
  return false;  // xterm.js reads it as well
});

const env = Object.assign({}, process.env);
delete env.CALLER_PRELOAD;
if (process.env.CALLER_PRELOAD) env.LD_PRELOAD = process.env.CALLER_PRELOAD;
const door = spawn(binary, doorArgs, { cwd: workdir, env, stdio: ['pipe', 'pipe', 'inherit'] });
let sent = 0;
let lastOutput = Date.now();
door.stdout.on('data', (chunk) => {
  sent += chunk.length;
  lastOutput = Date.now();
  term.write(chunk);
});
door.stdin.on('error', () => {});
// What xterm.js answers and what is typed both go to the door, as a link takes them.
term.onData((data) => door.stdin.write(Buffer.from(data, 'utf8')));
const exited = new Promise((resolve) => door.on('exit', (code) => resolve(code)));

const kEsc = '\x1b';
function KeyForm(name) {
  const app = term.modes.applicationCursorKeysMode;
  const cursor = (c) => kEsc + (app ? 'O' : '[') + c;
  switch (name) {
    case 'Left': return cursor('D');
    case 'Right': return cursor('C');
    case 'Up': return cursor('A');
    case 'Down': return cursor('B');
    case 'Home': return cursor('H');
    case 'End': return cursor('F');
    case 'Insert': return kEsc + '[2~';
    case 'Delete': return kEsc + '[3~';
    case 'Backspace': return '\x7f';
    case 'F3': return kEsc + 'OR';
    case 'Enter': return '\r';
    case 'Tab': return '\t';
    case 'Escape': return kEsc;
    default: throw new Error('no key ' + name);
  }
}

// The fill: text as typed, and every editing key of the form by name. Tab stores the field
// and edits it again; Up and Down leave it.
const kFill = [
  'junk', '@F3', 'Abcd', '@Home', '@Delete', '@End', '@Left', '@Insert', 'X', '@Backspace',
  '@Right', 'e', '@Enter', 'Sysop', '@Tab', '@Up', '@Down', '@Enter', '555-0100', '@Enter',
  '14k4', '@Enter',
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function Until(ok, ms) {
  const end = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > end) return false;
    await sleep(5);
  }
  return true;
}
const Written = () => new Promise((r) => term.write('', r));

// xterm.js's 256 colours from 16 on (the first 16 are its theme's, or the door's slots).
function Palette256(i) {
  if (i < 232) {
    const v = [0, 95, 135, 175, 215, 255];
    const n = i - 16;
    return [v[Math.floor(n / 36)], v[Math.floor(n / 6) % 6], v[n % 6]];
  }
  const g = 8 + 10 * (i - 232);
  return [g, g, g];
}

const Hex = (c) => c.map((v) => v.toString(16).padStart(2, '0')).join('');
function Colour(cell, fg) {
  const mode = fg ? cell.getFgColorMode() : cell.getBgColorMode();
  let c = fg ? cell.getFgColor() : cell.getBgColor();
  if (mode === 0x3000000) return Hex([(c >> 16) & 255, (c >> 8) & 255, c & 255]);
  if (mode === 0x1000000 || mode === 0x2000000) {
    if (fg && cell.isBold() && c < 8) c += 8;  // bold text in the bright colours
    if (c < 16) return slots.has(c) ? Hex(slots.get(c)) : 'slot' + c;
    return Hex(Palette256(c));
  }
  return 'default';
}

function Row(y) {
  const line = term.buffer.active.getLine(y);
  return line ? line.translateToString(true) : '';
}

function Screen() {
  const buffer = term.buffer.active;
  const lines = [`cursor ${buffer.cursorX + 1} ${buffer.cursorY + 1}`];
  const cell = buffer.getNullCell();
  const colours = [];
  for (let y = 0; y < kRows; ++y) {
    const line = buffer.getLine(y);
    let text = '';
    const row = [];
    for (let x = 0; x < kCols; ++x) {
      line.getCell(x, cell);
      text += cell.getChars() || ' ';
      let fg = Colour(cell, true);
      let bg = Colour(cell, false);
      if (cell.isInverse()) [fg, bg] = [bg, fg];
      row.push(fg + '/' + bg);
    }
    lines.push(`text ${y + 1} ${text}`);
    colours.push(`colours ${y + 1} ${row.join(' ')}`);
  }
  return lines.concat(colours).join('\n') + '\n';
}

async function Main() {
  let out = '';
  // The form drawn and faded in: its first label in colours of its own.
  const shown = await Until(() => {
    if (!Row(11).includes('Your BBS Name :')) return false;
    const cell = term.buffer.active.getLine(11).getCell(3);
    return Colour(cell, true) !== Colour(cell, false);
  }, 15000);
  if (shown) {
    await Until(() => Date.now() - lastOutput >= 100, 5000);
    // A key at a time, as typed: each one's change shown before the next (Tab, which
    // edits the same field again, shows nothing new).
    for (const step of kFill) {
      const before = sent;
      term.input(step.startsWith('@') ? KeyForm(step.slice(1)) : step, true);
      await Until(() => sent > before, step === '@Tab' ? 50 : 2000);
      await Until(() => Date.now() - lastOutput >= 30, 2000);
    }
    await Until(() => Date.now() - lastOutput >= 100, 5000);
    await Written();
    out += Screen();
    term.input(KeyForm('Escape'), true);
  } else {
    out += 'error no form in time; row 12: ' + Row(11) + '\n';
  }
  const timer = setTimeout(() => door.kill('SIGKILL'), 20000);
  const code = await exited;
  clearTimeout(timer);
  out += `exit ${code === null ? -1 : code}\n`;
  process.stdout.write(out);
}

Main();
