// Whether the grid held by hold_shown_grid.js before "조회" has been replaced or
// changed since.
const held = window.tamrivoShownGrid;
if (!held) return true;
const changed = (element, before) => !element.isConnected || held.look(element) !== before;
if (held.row) return changed(held.row, held.rowLook) || (held.count && changed(held.count, held.countLook));
if (document.querySelector(held.rowSelector)) return true;
return held.count ? changed(held.count, held.countLook) : true;
