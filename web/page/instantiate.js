// Inside the module's factory: its WebAssembly is in this file as base64,
// so it is compiled from those bytes here rather than fetched from its
// data: address, which the page's policy does not allow.
Module['instantiateWasm'] = function (imports, receive) {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(function (output) {
    receive(output.instance, output.module);
  }, abort);
  return {};
};
