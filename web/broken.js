// Where the browser cannot run the widening, the page says so at the top,
// and the buttons that would widen are put out of use.
export function showBroken() {
  document.getElementById('broken').hidden = false;
  const choose = document.getElementById('choose');
  for (const word of choose.children) word.hidden = word.dataset.text !== 'chooseBroken';
  for (const button of [choose, document.getElementById('open-folder'), document.getElementById('sample')]) button.disabled = true;
}
