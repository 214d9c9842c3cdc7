// JavaScript comment
/* block comment */
/** doc comment
 * continued line
 */
const label = "Click here";
let other = `template ${label}`;
export default { title: 'Dashboard', "key": "value" };
<!-- html comment in script -->
