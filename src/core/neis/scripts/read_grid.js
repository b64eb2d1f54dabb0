// One round trip for everything a step of the grid fill reads (neis_grid.cpp):
// - `pending`: what the text area of the row showing `pendingNumber` holds, the row
//   whose text was put in and has not been seen yet (looked at before anything takes
//   focus). A grid that re-uses its row elements or drops rows out of view may no
//   longer show that row: then what its area held after the last input into it, or
//   after Tab left it (a grid may cut a text then), as the events reached the
//   document, and nothing when neither came. `before` is what the area held when it
//   was focused for typing.
// - `selected`: the selected row's number, its text area (focused, with the caret at
//   the end, so that what is put in next goes there, after the text it holds) and the
//   area's value. `ready` says that after the focus, and one turn of the page's event
//   loop, the same row is still selected and still shows the same number: a grid that
//   re-uses its row elements may hand a row to another student when its editor takes
//   focus, at once or in a re-render it queues. A ready area is watched for input.
// The areas come as elements only `withElements`, for typing into them by keys; a
// read by value cannot hold them. A selected row whose number is in `handled` may be
// about to move away, the Tab just pressed in it being still at work in the page (a
// timer, say): the page then gets one turn of its event loop before the grid is read,
// through a posted message, which a hidden or covered window does not hold back as it
// does timers.
const [selectedSelector, rowSelector, areaSelector, numberSelector, pendingNumber, handled, withElements] =
    arguments;
const shownArea = (area) => (withElements ? {area, value: area.value} : {value: area.value});
const numberOf = (row) => {
  const cell = row.querySelector(numberSelector);
  return cell ? cell.innerText : null;
};
if (!window.tamrivoWatching) {
  window.tamrivoWatching = true;
  document.addEventListener('input', (event) => {
    const watch = window.tamrivoWatch;
    if (watch && event.target === watch.area) watch.value = watch.area.value;
  });
  document.addEventListener('keydown', (event) => {
    const watch = window.tamrivoWatch;
    if (event.key === 'Tab' && watch && event.target === watch.area && watch.shown())
      watch.value = watch.area.value;
  });
}
const pendingArea = () => {
  const watch =
    window.tamrivoWatch && window.tamrivoWatch.number === pendingNumber ? window.tamrivoWatch : null;
  const before = watch ? watch.before : null;
  const row = Array.from(document.querySelectorAll(rowSelector))
    .find((line) => (numberOf(line) || '').trim() === pendingNumber);
  const area = row && row.querySelector(areaSelector);
  if (area) return {shown: shownArea(area), before};
  return {seen: watch ? watch.value : null, before};
};
const afterTurn = (work) => new Promise((resolve) => {
  const turn = new MessageChannel();
  turn.port1.onmessage = () => resolve(work());
  turn.port2.postMessage(null);
});
const focused = (pending, row, area, number) => {
  area.setSelectionRange(area.value.length, area.value.length);
  const ready = document.querySelector(selectedSelector) === row && numberOf(row) === number &&
      document.activeElement === area;
  const shown = () => numberOf(row) === number;
  if (ready) window.tamrivoWatch = {number: number.trim(), area, before: area.value, value: null, shown};
  return {pending, selected: {number, ready, ...shownArea(area)}};
};
const read = () => {
  const pending = pendingNumber === null ? null : pendingArea();
  const row = document.querySelector(selectedSelector);
  const area = row && row.querySelector(areaSelector);
  const number = row && numberOf(row);
  if (!area || number === null) return {pending, selected: null};
  if (document.activeElement === area) return focused(pending, row, area, number);
  area.focus();
  return afterTurn(() => focused(pending, row, area, number));
};
const shown = document.querySelector(selectedSelector);
const shownNumber = shown && numberOf(shown);
if (shownNumber === null || !handled.includes(shownNumber.trim())) return read();
return afterTurn(read);
