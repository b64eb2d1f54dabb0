// Keeps in the page what it shows before "조회": the first grid row and the count,
// with their texts (a grid may re-use its elements for the new rows).
const [rowSelector, countSelector] = arguments;
const row = document.querySelector(rowSelector);
const count = document.querySelector(countSelector);
const look = (element) => element && element.textContent +
    Array.from(element.querySelectorAll('textarea'), (area) => area.value).join('\n');
window.tamrivoShownGrid = {row, count, rowLook: look(row), countLook: look(count), rowSelector, look};
