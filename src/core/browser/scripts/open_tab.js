// Opens a new, empty tab.
window.open('');
