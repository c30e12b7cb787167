// What a dispatcher does on the page, in the page's own words: open a
// station and a group of the camera tree, take a camera, look at a screen.

export async function openGroup(page, station, group) {
  const groupButton = page.getByRole('button', { name: group, exact: true });
  if (!(await groupButton.isVisible())) await page.getByRole('button', { name: station, exact: true }).click();
  if ((await groupButton.getAttribute('aria-expanded')) !== 'true') {
    const parent = groupButton.locator('xpath=..');
    if ((await parent.getAttribute('aria-expanded')) !== 'true') await groupButton.click();
  }
  return page.getByRole('tree');
}

export function camera(page, code) {
  return page.getByTestId(`camera-${code}`);
}

export function screen(page, index) {
  return page.getByTestId(`screen-${index}`);
}

// Resolves once the screen shows the camera (or, with '', no camera).
export function screenShows(page, index, code) {
  return page.locator(`[data-testid="screen-${index}"][data-camera="${code}"]`).waitFor();
}

// Chooses four screens, a single screen or nothing ('four', 'single',
// 'off') for a half of the desk and waits until the page draws it.
export async function chooseHalf(page, half, mode) {
  await page.getByTestId(`half-${half}-${mode}`).click();
  await page.locator(`[data-testid="half-${half}-${mode}"][aria-checked="true"]`).waitFor();
}

export async function selectScreen(page, index) {
  await screen(page, index).click();
  await page.locator(`[data-testid="screen-${index}"].selected`).waitFor();
}

// The message line's text once it shows `pattern` (a string or RegExp).
export async function messageText(page, pattern) {
  const box = page.getByTestId('message').filter({ hasText: pattern });
  await box.waitFor();
  return box.innerText();
}
