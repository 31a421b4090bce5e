// A folder on disk dropped on the page, as from a file manager: the
// DevTools protocol's drag events, which Chromium turns into a real drop
// with the folder's handle (Firefox's driver drops no folder).
export async function dropFolder(page, folder) {
  const data = { items: [], files: [folder], dragOperationsMask: 1 };
  const box = await (await page.$('#drop')).boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.dragEnter(at, data);
  await page.mouse.dragOver(at, data);
  await page.mouse.drop(at, data);
}
