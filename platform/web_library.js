// JavaScript the browser build links in (cmake/Web.cmake, --js-library). SDL's audio code calls
// these helpers of emscripten's runtime from its own JavaScript, so the linker does not see that
// they are needed; showRuntimeNeeds, called once by the platform layer, pulls them in.
mergeInto(LibraryManager.library, {
  showRuntimeNeeds__deps: ['$autoResumeAudioContext', '$dynCall'],
  showRuntimeNeeds: function() {},
});
