// What the area last focused for typing by read_grid.js holds now.
const watch = window.tamrivoWatch;
return watch ? watch.area.value : null;
