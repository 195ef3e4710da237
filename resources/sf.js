// Saving and filling the page's forms. The saved text is JSON: one entry per field with the form's index, the
// field's name (or its index when it has none), its type and its value or checked state. Passwords are saved too:
// the browser keeps the text in the keychain.
var QuivenWeb_FormsData = '';
function QuivenWeb_Fields() {
  var out = [];
  var forms = document.forms;
  for (var f = 0; f < forms.length; f++) {
    var els = forms[f].elements;
    for (var i = 0; i < els.length; i++) {
      var e = els[i];
      var tag = e.tagName.toLowerCase();
      var type = (e.type || tag).toLowerCase();
      if (tag === 'button' || type === 'submit' || type === 'button' || type === 'reset' || type === 'image' ||
          type === 'file' || type === 'hidden') continue;
      out.push({form: f, index: i, element: e, key: e.name || ('#' + i), type: type});
    }
  }
  return out;
}
function QuivenWeb_GetFormsData() {
  var data = [];
  var fields = QuivenWeb_Fields();
  for (var i = 0; i < fields.length; i++) {
    var fd = fields[i];
    var entry = {f: fd.form, n: fd.key, t: fd.type};
    if (fd.type === 'checkbox' || fd.type === 'radio') entry.c = fd.element.checked; else entry.v = fd.element.value;
    if (fd.type === 'radio') entry.v = fd.element.value;
    data.push(entry);
  }
  QuivenWeb_FormsData = JSON.stringify(data);
  return QuivenWeb_FormsData;
}
function QuivenWeb_SetFormsData(text) {
  var data;
  try { data = JSON.parse(text); } catch (e) { return 0; }
  if (!Array.isArray(data)) return 0;
  var fields = QuivenWeb_Fields();
  var filled = 0;
  for (var d = 0; d < data.length; d++) {
    var entry = data[d];
    for (var i = 0; i < fields.length; i++) {
      var fd = fields[i];
      if (fd.form !== entry.f || fd.key !== entry.n || fd.type !== entry.t) continue;
      if (fd.type === 'radio') {
        if (fd.element.value === entry.v) { fd.element.checked = !!entry.c; filled++; }
        continue;
      }
      if (fd.type === 'checkbox') fd.element.checked = !!entry.c; else fd.element.value = String(entry.v);
      filled++;
      break;
    }
  }
  return filled;
}
