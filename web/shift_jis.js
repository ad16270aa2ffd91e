// Shift_JIS, the encoding of the interpreter's text, with the interpreter's
// own table (shift_jis_table.js, which tools/shift_jis_table_js.cpp writes
// from it at build time): the page reads and writes every character as the
// interpreter does on every platform.
import { LEAD_BYTE_RANGES, TRAIL_BYTE_RANGES } from './device.js';
import { SHIFT_JIS_TABLE } from './shift_jis_table.js';

const inRanges = (ranges) => (byte) => ranges.some(([first, last]) => byte >= first && byte <= last);
const isLeadByte = inRanges(LEAD_BYTE_RANGES);
const isTrailByte = inRanges(TRAIL_BYTE_RANGES);

export const sjis = (() => {
  const REPLACEMENT = '\u3013';  // drawn for codes that are no character
  const NONE = '\uffff';         // the table's mark for a code that is no character
  const table = SHIFT_JIS_TABLE;
  // The character of [code], a single byte or a lead byte * 256 + a trail
  // byte; null for a code that is none.
  const character = (code) => {
    const char = code < 256 ? table.single[code] : (table.double[code >> 8] || '')[(code & 0xff) - 0x40];
    return char === undefined || char === NONE ? null : char;
  };
  // Every character that reads from a code is written with it, unless the
  // table says otherwise: several codes read as it, or it converts one way
  // only. Control codes are not typed.
  const codeOfChar = new Map();
  for (let code = 0x20; code < 0x10000; code++) {
    const char = code === 0x7f ? null : character(code);
    if (char !== null) codeOfChar.set(char, code);
  }
  for (const [unit, code] of table.written) codeOfChar.set(String.fromCharCode(unit), code);
  return {
    // What a cell shows: nothing for a control code.
    cellChar: (code) => (code < 0x20 || code === 0x7f ? '' : character(code) ?? REPLACEMENT),
    // The code of one character, or -1 when Shift_JIS has none or it is a
    // control character.
    codeOf: (char) => (codeOfChar.has(char) ? codeOfChar.get(char) : -1),
    // The bytes of [text], or null when a character has no code.
    encode(text) {
      const bytes = [];
      for (const char of text) {
        const code = this.codeOf(char);
        if (code < 0) return null;
        if (code >= 256) bytes.push(code >> 8);
        bytes.push(code & 0xff);
      }
      return Uint8Array.from(bytes);
    },
    // A decoder of the interpreter's text, as every console shows it: a byte
    // that is part of no character, or a pair that is none, shows as one
    // [none]. A lead byte that ends one piece waits for the next.
    decoder(none = '?') {
      let lead = -1;
      return {
        decode(bytes) {
          let text = '';
          for (const byte of bytes) {
            if (lead >= 0) {
              const first = lead;
              lead = -1;
              if (isTrailByte(byte)) {
                text += character(first * 256 + byte) ?? none;
                continue;
              }
              text += none;
            }
            if (isLeadByte(byte)) lead = byte;
            else text += character(byte) ?? none;
          }
          return text;
        },
      };
    },
  };
})();
