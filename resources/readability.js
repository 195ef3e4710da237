// Shows the page's main text alone: the element with the most paragraph text wins; its text and images are moved
// into a plain page with the title on top, styled by the browser's readability style sheet.
(function () {
  var best = null, bestScore = 0;
  var paragraphs = document.getElementsByTagName('p');
  var scores = [];
  for (var i = 0; i < paragraphs.length; i++) {
    var parent = paragraphs[i].parentNode;
    if (!parent) continue;
    var length = (paragraphs[i].textContent || '').trim().length;
    if (length < 25) continue;
    var found = false;
    for (var j = 0; j < scores.length; j++) {
      if (scores[j].node === parent) { scores[j].score += length; found = true; break; }
    }
    if (!found) scores.push({node: parent, score: length});
  }
  for (var k = 0; k < scores.length; k++) {
    if (scores[k].score > bestScore) { best = scores[k].node; bestScore = scores[k].score; }
  }
  if (!best) return;
  var removable = best.querySelectorAll('script, style, iframe, form, nav, aside');
  for (var r = 0; r < removable.length; r++) removable[r].parentNode.removeChild(removable[r]);
  var title = document.title;
  var article = best.cloneNode(true);
  document.body.innerHTML = '';
  // The style sheet is served by the browser itself, never fetched from the network.
  var style = document.createElement('link');
  style.rel = 'stylesheet';
  style.href = 'http://readability.quiven.invalid/experiments/readability/css/quiven_readability.css';
  document.head.appendChild(style);
  var heading = document.createElement('h1');
  heading.textContent = title;
  document.body.appendChild(heading);
  document.body.appendChild(article);
  window.scrollTo(0, 0);
})();
