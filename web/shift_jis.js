// Shift_JIS, the encoding of the interpreter's text. Browsers decode it but
// cannot encode it, so both directions come from decoding every code once
// at start-up.
import { LEAD_BYTE_RANGES } from './device.js';

const isLeadByte = (byte) => LEAD_BYTE_RANGES.some(([first, last]) => byte >= first && byte <= last);

export const sjis = (() => {
  const REPLACEMENT = '\u3013';  // drawn for codes that are no character
  const decoder = new TextDecoder('shift_jis');
  const cellChars = new Array(65536).fill(REPLACEMENT);
  const codeOfChar = new Map();
  for (let code = 0; code < 256; code++) {
    let char = REPLACEMENT;
    if (code < 0x20 || code === 0x7f) char = '';  // control codes draw blank
    else if (code < 0x7f) char = String.fromCharCode(code);
    else if (code >= 0xa1 && code <= 0xdf) char = String.fromCharCode(0xff61 + code - 0xa1);
    cellChars[code] = char;
    if (char !== REPLACEMENT && char !== '') codeOfChar.set(char, code);
  }
  // One decode for all codes at once, each pair followed by a line feed,
  // which no pair can swallow: only trail bytes that Shift_JIS allows are
  // tried, and an unknown pair decodes to more than one character.
  const pairs = [];
  for (let lead = 0x81; lead <= 0xfc; lead++) {
    if (!isLeadByte(lead)) continue;
    for (let trail = 0x40; trail <= 0xfc; trail++) {
      if (trail !== 0x7f) pairs.push(lead * 256 + trail);
    }
  }
  const bytes = new Uint8Array(pairs.length * 3);
  pairs.forEach((code, i) => bytes.set([code >> 8, code & 0xff, 0x0a], i * 3));
  decoder.decode(bytes).split('\n').forEach((text, i) => {
    if (i >= pairs.length || text.length !== 1 || text === '\ufffd') return;
    cellChars[pairs[i]] = text;
    // Some characters have two codes. The first wins, except over one of the
    // NEC-selected rows (lead bytes 0xED and 0xEE): Windows and browsers write
    // those characters with their IBM codes (0xFA to 0xFC) instead.
    const known = codeOfChar.get(text);
    if (known === undefined || known >> 8 === 0xed || known >> 8 === 0xee) codeOfChar.set(text, pairs[i]);
  });
  return {
    cellChar: (code) => cellChars[code],
    // The code of one character, or -1 when Shift_JIS has none.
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
  };
})();
