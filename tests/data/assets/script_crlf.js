'use strict';
// A script saved with CR LF line ends.
const line = 'a\r\n';
console.log(line);
