// A folder on disk dropped on the page, as from a file manager, where it is
// in view: the DevTools protocol's drag events, which Chromium turns into a
// real drop with the folder's handle (Firefox's driver drops no folder).
export async function dropFolder(page, folder) {
  const data = { items: [], files: [folder], dragOperationsMask: 1 };
  // The page takes a drop anywhere on it: in the middle of what is in view,
  // however far it has scrolled.
  const at = await page.evaluate(() => ({ x: window.innerWidth / 2, y: window.innerHeight / 2 }));
  await page.mouse.dragEnter(at, data);
  await page.mouse.dragOver(at, data);
  await page.mouse.drop(at, data);
}
