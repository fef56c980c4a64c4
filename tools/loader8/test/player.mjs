// Runs the loader library in Node with stand-ins for the player's globals,
// cut down to what AVM1 offers, so code that needs more fails here too.
import vm from "node:vm";
import { librarySource } from "../build.mjs";

const b64 = (s) => Buffer.from(s, "utf8").toString("base64");
export const decodeCall = (text) => JSON.parse(Buffer.from(text, "base64").toString("utf8"));

const PRELUDE = `
(function () {
  var keep = {
    String: ["charAt", "charCodeAt", "indexOf", "lastIndexOf", "substr", "substring", "slice", "split",
             "toLowerCase", "toUpperCase", "concat", "toString", "valueOf", "constructor", "length"],
    Array: ["push", "pop", "concat", "join", "slice", "splice", "reverse", "sort", "shift", "unshift",
            "toString", "constructor", "length"],
  };
  var doomed = [];
  for (var name in keep) {
    var proto = this[name].prototype;
    var names = Object.getOwnPropertyNames(proto);
    for (var i = 0; i < names.length; i++) {
      if (keep[name].indexOf(names[i]) < 0) doomed.push([proto, names[i]]);
    }
  }
  for (var j = 0; j < doomed.length; j++) delete doomed[j][0][doomed[j][1]];
  delete this.JSON;
  Object.defineProperty(Object.prototype, "addProperty", {
    value: function (n, get, set) {
      Object.defineProperty(this, n, { get: get, set: set || function () {}, configurable: true, enumerable: false });
      return true;
    },
    enumerable: false, writable: true, configurable: true,
  });
})();
`;

// respond(name, args) answers a command: a JSON value (sent back as the
// player would hand over the reply text) or undefined for the empty reply.
export function startPlayer({ respond = () => undefined, available = true } = {}) {
  const calls = [];
  const loads = [];
  const callbacks = {};
  const sandbox = {};
  sandbox.ExternalInterfaceCalls = calls;
  vm.createContext(sandbox);
  vm.runInContext(PRELUDE, sandbox);
  sandbox._global = sandbox;
  sandbox._root = {};
  vm.runInContext("this.MovieClip = function MovieClip() {}; this.XML = function XML() {};", sandbox);
  sandbox.ASSetPropFlags = (object, names, flags) => {
    const list = names == null ? Object.getOwnPropertyNames(object) : String(names).split(",");
    for (const n of list) {
      const d = Object.getOwnPropertyDescriptor(object, n);
      if (d && d.configurable !== false && flags & 1) Object.defineProperty(object, n, { ...d, enumerable: false });
    }
  };
  sandbox.loadMovieNum = (url, level) => loads.push([url, level]);
  sandbox.flash = {
    external: {
      ExternalInterface: {
        available,
        call(name, async, formId, objectId, text) {
          const json = decodeCall(text);
          calls.push({ name, async, formId, objectId, json });
          if (async) return null;
          const answer = respond(json[0], json.slice(1));
          return answer === undefined ? "" : b64(JSON.stringify(answer));
        },
        addCallback(name, obj, fn) {
          callbacks[name] = fn;
          return true;
        },
      },
    },
  };
  vm.runInContext(librarySource(), sandbox, { filename: "library.js" });
  return {
    sandbox, calls, loads, callbacks,
    enterFrame() { if (sandbox._root.onEnterFrame) sandbox._root.onEnterFrame(); },
    run(code) { return vm.runInContext(code, sandbox); },
    event(name, number, value) { return callbacks.QelOnAsyncEvent(name, String(number), b64(JSON.stringify(value))); },
  };
}

// The runtime's side of the start: the handshake and an id per create command.
export function runtime(extra = () => undefined) {
  let next = 0;
  return (name, args) => {
    if (name === "kro.init") return { formId: 3, swfName: "/tmp/KRSab12" };
    if (name.endsWith(".create")) return next++;
    return extra(name, args);
  };
}
