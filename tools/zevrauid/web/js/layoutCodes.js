// Layout codes of a desk's video wall. Screens 0-3 are the first monitor,
// 4-7 the second; each half shows its four screens, one active screen, or
// (second half of codes 1 and 4) nothing.

export const SCREENS_PER_HALF = 4;

// code -> [first half, second half]
const HALVES = {
  1: ['single', 'off'],
  4: ['four', 'off'],
  5: ['single', 'four'],
  6: ['four', 'single'],
  7: ['single', 'single'],
  8: ['four', 'four'],
};

export function halvesOf(code) {
  return HALVES[code] || null;
}

// The code for a pair of half modes, or 0 when no code has that pair
// (the first half is never off).
export function codeOf(first, second) {
  for (const [code, pair] of Object.entries(HALVES)) {
    if (pair[0] === first && pair[1] === second) return Number(code);
  }
  return 0;
}

// The active screen of a half, taken from the layout's [first, second]
// pair and kept inside the half.
export function activeOf(layout, half) {
  const active = Array.isArray(layout && layout.active) ? layout.active : [];
  const base = half * SCREENS_PER_HALF;
  const value = Number(active[half]);
  return Number.isInteger(value) && value >= base && value < base + SCREENS_PER_HALF ? value : base;
}

// The screens a layout shows now, in order.
export function visibleScreens(layout) {
  const halves = layout ? halvesOf(layout.code) : null;
  if (!halves) return [];
  const shown = [];
  halves.forEach((mode, half) => {
    const base = half * SCREENS_PER_HALF;
    if (mode === 'four') for (let i = 0; i < SCREENS_PER_HALF; ++i) shown.push(base + i);
    else if (mode === 'single') shown.push(activeOf(layout, half));
  });
  return shown;
}
