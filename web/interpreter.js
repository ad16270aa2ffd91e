// The interpreter the page runs, which the page's modules share. start.js
// alone changes it.
export const interpreter = {
  // The module of the interpreter that runs now; null before it runs and
  // after it has ended.
  kiplo: null,
  // The module of the latest start, running or ended: its screen and its
  // files stay on show.
  current: null,
};
