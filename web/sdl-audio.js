// SDL's audio code calls these helpers of emscripten's JavaScript library,
// which emscripten's own SDL port would bring in.
mergeInto(LibraryManager.library, {
  ringoutSdlAudio__deps: ["$autoResumeAudioContext", "$dynCall"],
  ringoutSdlAudio: function () {},
});
