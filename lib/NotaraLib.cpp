// NotaraLib: the shared player library. Its subsystems are linked in whole;
// the exported host functions are the only names it makes visible (see
// cmake/exports.txt). Nothing runs when the library is loaded: start-up
// happens on the host's first initialisation call.
