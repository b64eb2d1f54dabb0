// The length limit (maxlength) that the grid's text areas show, or null without one.
const [rowSelector, areaSelector] = arguments;
const area = document.querySelector(rowSelector + ' ' + areaSelector);
return area && area.maxLength > 0 ? area.maxLength : null;
