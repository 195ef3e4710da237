// Long-press lookup: the image and the link under a point of the page (view coordinates).
var quiven_ContextualMenuImageURL = '';
var quiven_ContextualMenuLinkURL = '';
function quiven_ContextualMenuURLsAt(x, y) {
  quiven_ContextualMenuImageURL = '';
  quiven_ContextualMenuLinkURL = '';
  var e = document.elementFromPoint(x, y);
  while (e) {
    var tag = e.tagName ? e.tagName.toLowerCase() : '';
    if (tag === 'img' && !quiven_ContextualMenuImageURL && e.src) {
      quiven_ContextualMenuImageURL = e.src;
    }
    if ((tag === 'a' || tag === 'area') && !quiven_ContextualMenuLinkURL && e.href) {
      quiven_ContextualMenuLinkURL = e.href;
    }
    e = e.parentNode;
  }
  return quiven_ContextualMenuLinkURL || quiven_ContextualMenuImageURL;
}
