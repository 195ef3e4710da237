// Lets the user zoom every page: the viewport's zoom limits and user-scalable=no are taken out.
(function () {
  var metas = document.getElementsByTagName('meta');
  for (var i = 0; i < metas.length; i++) {
    if ((metas[i].name || '').toLowerCase() !== 'viewport') continue;
    var parts = (metas[i].content || '').split(',');
    var kept = [];
    for (var j = 0; j < parts.length; j++) {
      var key = parts[j].split('=')[0].trim().toLowerCase();
      if (key === 'maximum-scale' || key === 'minimum-scale' || key === 'user-scalable') continue;
      kept.push(parts[j].trim());
    }
    kept.push('maximum-scale=10.0');
    metas[i].content = kept.join(', ');
  }
})();
