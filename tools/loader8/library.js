// Script library of the loader movie: gives movies below SWF 9 the scripting
// API as objects and methods, and hands events to their handlers. Written in
// the ActionScript 1 style (explicit prototypes) that the loader compiler takes.
// Everything lives in _global: the loader's own timeline is gone once the
// form's movie has replaced it.

_global.kroDefine = function(name, value) {
    if (_global[name] == undefined) {
        _global[name] = value;
    }
};

_global.kroHideMembers = function(object) {
    ASSetPropFlags(object, null, 1);
};

// ---- Base64 of byte strings (one character per byte) ----

kroDefine("KroBase64", function() {});
KroBase64.ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
KroBase64.encode = function(bytes) {
    var a = KroBase64.ALPHABET;
    var out = "";
    var i = 0;
    var n = bytes.length;
    while (i + 2 < n) {
        var v = (bytes.charCodeAt(i) << 16) | (bytes.charCodeAt(i + 1) << 8) | bytes.charCodeAt(i + 2);
        out += a.charAt((v >> 18) & 63) + a.charAt((v >> 12) & 63) + a.charAt((v >> 6) & 63) + a.charAt(v & 63);
        i += 3;
    }
    if (n - i == 1) {
        var v1 = bytes.charCodeAt(i) << 16;
        out += a.charAt((v1 >> 18) & 63) + a.charAt((v1 >> 12) & 63) + "==";
    } else if (n - i == 2) {
        var v2 = (bytes.charCodeAt(i) << 16) | (bytes.charCodeAt(i + 1) << 8);
        out += a.charAt((v2 >> 18) & 63) + a.charAt((v2 >> 12) & 63) + a.charAt((v2 >> 6) & 63) + "=";
    }
    return out;
};
KroBase64.decode = function(text) {
    var a = KroBase64.ALPHABET;
    var out = "";
    var bits = 0;
    var count = 0;
    for (var i = 0; i < text.length; i++) {
        var c = text.charAt(i);
        if (c == "=") {
            break;
        }
        var v = a.indexOf(c);
        if (v >= 0) {
            bits = (bits << 6) | v;
            count += 6;
            if (count >= 8) {
                count -= 8;
                out += String.fromCharCode((bits >> count) & 255);
                bits = bits & ((1 << count) - 1);
            }
        }
    }
    return out;
};
kroHideMembers(KroBase64.prototype);

// ---- JSON ----

kroDefine("KroJSON", function() {});
KroJSON.quote = function(s) {
    var out = "\"";
    for (var i = 0; i < s.length; i++) {
        var c = s.charAt(i);
        var code = s.charCodeAt(i);
        if (c == "\"" || c == "\\") {
            out += "\\" + c;
        } else if (code == 8) {
            out += "\\b";
        } else if (code == 9) {
            out += "\\t";
        } else if (code == 10) {
            out += "\\n";
        } else if (code == 12) {
            out += "\\f";
        } else if (code == 13) {
            out += "\\r";
        } else if (code < 32) {
            var hex = "0123456789abcdef";
            out += "\\u00" + hex.charAt(code >> 4) + hex.charAt(code & 15);
        } else {
            out += c;
        }
    }
    return out + "\"";
};
KroJSON.encode = function(value) {
    var t = typeof value;
    if (value === null || t == "undefined" || t == "function") {
        return "null";
    }
    if (t == "string") {
        return KroJSON.quote(value);
    }
    if (t == "number") {
        return isFinite(value) ? String(value) : "null";
    }
    if (t == "boolean") {
        return value ? "true" : "false";
    }
    var parts = [];
    if (value instanceof Array) {
        for (var i = 0; i < value.length; i++) {
            parts.push(KroJSON.encode(value[i]));
        }
        return "[" + parts.join(",") + "]";
    }
    for (var k in value) {
        if (typeof value[k] != "function") {
            parts.push(KroJSON.quote(k) + ":" + KroJSON.encode(value[k]));
        }
    }
    return "{" + parts.join(",") + "}";
};

// A small recursive-descent reader; the state lives in one object.
KroJSON.parse = function(text) {
    if (text == null || text.length == 0) {
        return null;
    }
    var p = {s: text, i: 0};
    return KroJSON.value(p);
};
KroJSON.space = function(p) {
    while (p.i < p.s.length && " \t\r\n".indexOf(p.s.charAt(p.i)) >= 0) {
        p.i++;
    }
};
KroJSON.value = function(p) {
    KroJSON.space(p);
    var c = p.s.charAt(p.i);
    if (c == "{") {
        var o = {};
        p.i++;
        KroJSON.space(p);
        if (p.s.charAt(p.i) == "}") {
            p.i++;
            return o;
        }
        while (p.i < p.s.length) {
            KroJSON.space(p);
            var key = KroJSON.string(p);
            KroJSON.space(p);
            p.i++;
            o[key] = KroJSON.value(p);
            KroJSON.space(p);
            var sep = p.s.charAt(p.i);
            p.i++;
            if (sep != ",") {
                break;
            }
        }
        return o;
    }
    if (c == "[") {
        var a = [];
        p.i++;
        KroJSON.space(p);
        if (p.s.charAt(p.i) == "]") {
            p.i++;
            return a;
        }
        while (p.i < p.s.length) {
            a.push(KroJSON.value(p));
            KroJSON.space(p);
            var sep2 = p.s.charAt(p.i);
            p.i++;
            if (sep2 != ",") {
                break;
            }
        }
        return a;
    }
    if (c == "\"") {
        return KroJSON.string(p);
    }
    if (p.s.substr(p.i, 4) == "true") {
        p.i += 4;
        return true;
    }
    if (p.s.substr(p.i, 5) == "false") {
        p.i += 5;
        return false;
    }
    if (p.s.substr(p.i, 4) == "null") {
        p.i += 4;
        return null;
    }
    var start = p.i;
    while (p.i < p.s.length && "+-0123456789.eE".indexOf(p.s.charAt(p.i)) >= 0) {
        p.i++;
    }
    return Number(p.s.substring(start, p.i));
};
KroJSON.string = function(p) {
    var out = "";
    p.i++;
    while (p.i < p.s.length) {
        var c = p.s.charAt(p.i);
        p.i++;
        if (c == "\"") {
            return out;
        }
        if (c == "\\") {
            var e = p.s.charAt(p.i);
            p.i++;
            if (e == "u") {
                out += String.fromCharCode(parseInt(p.s.substr(p.i, 4), 16));
                p.i += 4;
            } else if (e == "b") {
                out += String.fromCharCode(8);
            } else if (e == "f") {
                out += String.fromCharCode(12);
            } else if (e == "n") {
                out += "\n";
            } else if (e == "r") {
                out += "\r";
            } else if (e == "t") {
                out += "\t";
            } else {
                out += e;
            }
        } else {
            out += c;
        }
    }
    return out;
};
kroHideMembers(KroJSON.prototype);

// ---- The bridge: handshake, command calls, events ----

kroDefine("KroDispatcher", function() {});
KroDispatcher.nextNumber = 1;
KroDispatcher.objects = {};
KroDispatcher.internal = null;
KroDispatcher.formId = 0;
KroDispatcher.register = function(object) {
    var n = KroDispatcher.nextNumber;
    KroDispatcher.nextNumber = n + 1;
    KroDispatcher.objects[n] = object;
    return n;
};
KroDispatcher.send = function(object, async, name, args) {
    if (KroDispatcher.internal == null) {
        KroDispatcher.internal = new KroInternal();
    }
    return KroDispatcher.internal.call(async, object._num, name, args);
};
kroHideMembers(KroDispatcher.prototype);

// The first command makes this object, which learns the form and loads the
// form's own movie over the loader.
kroDefine("KroInternal", function() {
    var reply = this.call(false, -1, "kro.init", []);
    if (typeof reply == "number") {
        KroDispatcher.formId = reply;
    } else if (reply != null) {
        KroDispatcher.formId = reply.formId;
        if (reply.swfName != undefined) {
            loadMovieNum(reply.swfName, 0);
        }
    }
});
// Every text crosses the bridge once, as UTF-8.
KroInternal.utf8Encode = function(s) {
    var out = "";
    for (var i = 0; i < s.length; i++) {
        var c = s.charCodeAt(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.length) {
            var low = s.charCodeAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        if (c < 0x80) {
            out += String.fromCharCode(c);
        } else if (c < 0x800) {
            out += String.fromCharCode(0xC0 | (c >> 6), 0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += String.fromCharCode(0xE0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
        } else {
            out += String.fromCharCode(0xF0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
        }
    }
    return out;
};
KroInternal.utf8Decode = function(bytes) {
    var out = "";
    var i = 0;
    while (i < bytes.length) {
        var b = bytes.charCodeAt(i);
        var c = b;
        var more = 0;
        if (b >= 0xF0) {
            c = b & 7;
            more = 3;
        } else if (b >= 0xE0) {
            c = b & 15;
            more = 2;
        } else if (b >= 0xC0) {
            c = b & 31;
            more = 1;
        }
        i++;
        while (more > 0 && i < bytes.length) {
            c = (c << 6) | (bytes.charCodeAt(i) & 63);
            i++;
            more--;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += String.fromCharCode(0xD800 + (c >> 10), 0xDC00 + (c & 1023));
        } else {
            out += String.fromCharCode(c);
        }
    }
    return out;
};
KroInternal.prototype.call = function(async, number, name, args) {
    var bridge = flash.external.ExternalInterface;
    if (!bridge.available) {
        return null;
    }
    var list = [name];
    for (var i = 0; i < args.length; i++) {
        list.push(args[i]);
    }
    var text = KroBase64.encode(KroInternal.utf8Encode(KroJSON.encode(list)));
    var reply = bridge.call("QelOnCommand", async, KroDispatcher.formId, number, text);
    if (async || reply == null) {
        return null;
    }
    return KroJSON.parse(KroInternal.utf8Decode(KroBase64.decode(reply)));
};
kroHideMembers(KroInternal.prototype);

// Events from the runtime: name, object number as text, Base64 of the JSON value.
_global.kroOnAsyncEvent = function(name, number, text) {
    var object = KroDispatcher.objects[Number(number)];
    if (object == undefined) {
        return;
    }
    var value = KroJSON.parse(KroInternal.utf8Decode(KroBase64.decode(text)));
    var event = (value != null && typeof value == "object") ? value.clone() : {};
    event.data = value;
    event.type = name;
    var handler = object._handlers[name];
    if (handler == undefined) {
        handler = object[name];
    }
    if (typeof handler == "function") {
        handler.call(object, event);
    }
};

// ---- The object kinds, built from their table ----

_global.kroSplit = function(text, separator) {
    return text.length == 0 ? [] : text.split(separator);
};

_global.kroParseKind = function(row) {
    var f = row.split("|");
    var kind = {path: f[0], create: f[1], ctor: f[2], methods: [], asyncs: kroSplit(f[4], ";"),
                props: [], events: kroSplit(f[6], ";"), children: kroSplit(f[7], ";")};
    kind.command = kind.create.length > 0 ? kind.create.substr(0, kind.create.length - 7) : "kro." + kind.path;
    if (kind.path == "Forms.getFormByName") {
        kind.command = "kro.Forms";
    }
    var ms = kroSplit(f[3], ";");
    for (var i = 0; i < ms.length; i++) {
        var m = ms[i];
        var open = m.indexOf("(");
        var close = m.indexOf(")");
        var tail = m.substr(close + 1);
        kind.methods.push({name: m.substr(0, open), count: kroSplit(m.substring(open + 1, close), ",").length,
                           quiet: tail.indexOf("*") >= 0, local: tail.indexOf("!") >= 0});
    }
    var ps = kroSplit(f[5], ";");
    for (var j = 0; j < ps.length; j++) {
        var colon = ps[j].indexOf(":");
        var equals = ps[j].indexOf("=");
        var prop = {name: ps[j].substr(0, colon), mode: equals < 0 ? ps[j].substr(colon + 1) : ps[j].substring(colon + 1, equals),
                    command: equals < 0 ? "" : ps[j].substr(equals + 1)};
        kind.props.push(prop);
    }
    return kind;
};

// The arguments every command of an object starts with: its id, or for a
// form its name; objects of kinds without a create command send none.
_global.kroLeadingArgs = function(object) {
    if (object._formName != undefined) {
        return [object._formName];
    }
    if (object._kind.create.length == 0) {
        return [];
    }
    return [object._id];
};

_global.kroMakeMethod = function(command, count, quiet, async) {
    return function() {
        var args = kroLeadingArgs(this);
        for (var i = 0; i < count; i++) {
            args.push(arguments[i]);
        }
        var reply = KroDispatcher.send(this, async, command, args);
        if (!quiet && !async) {
            return reply;
        }
    };
};

_global.kroMakeGetter = function(command) {
    return function() {
        return KroDispatcher.send(this, false, command, kroLeadingArgs(this));
    };
};

_global.kroMakeSetter = function(command) {
    return function(value) {
        var args = kroLeadingArgs(this);
        args.push(value);
        KroDispatcher.send(this, false, command, args);
    };
};

_global.kroMakeHandlerAccess = function(name) {
    return {get: function() {
                return this._handlers[name];
            },
            set: function(handler) {
                this._handlers[name] = handler;
            }};
};

_global.kroNothing = function() {};

_global.kroClassName = function(path) {
    return "Kro" + path.split(".").join("");
};

_global.kroMakeClass = function(kind) {
    var cls = function() {
        var k = kind;
        this._kind = k;
        this._id = -1;
        this._num = KroDispatcher.register(this);
        this._handlers = {};
        for (var e = 0; e < k.events.length; e++) {
            this._handlers[k.events[e]] = kroNothing;
        }
        if (k.create.length > 0) {
            var args = [];
            for (var a = 0; a < arguments.length; a++) {
                args.push(arguments[a]);
            }
            var id = KroDispatcher.send(this, false, k.create, args);
            if (typeof id == "number") {
                this._id = id;
            }
        }
        for (var c = 0; c < k.children.length; c++) {
            var childClass = _global[kroClassName(k.path + "." + k.children[c])];
            this[k.children[c]] = new childClass();
        }
    };
    var proto = cls.prototype;
    for (var i = 0; i < kind.methods.length; i++) {
        var m = kind.methods[i];
        if (!m.local) {
            proto[m.name] = kroMakeMethod(kind.command + "." + m.name, m.count, m.quiet, false);
        }
    }
    for (var j = 0; j < kind.asyncs.length; j++) {
        var twin = kind.asyncs[j];
        var plain = twin.substr(0, twin.length - 5);
        var count = 0;
        for (var q = 0; q < kind.methods.length; q++) {
            if (kind.methods[q].name == plain) {
                count = kind.methods[q].count;
            }
        }
        proto[twin] = kroMakeMethod(kind.command + "." + plain, count, true, true);
    }
    for (var p = 0; p < kind.props.length; p++) {
        var prop = kind.props[p];
        var getter = kroNothing;
        var setter = null;
        if (prop.mode.indexOf("r") >= 0) {
            getter = kroMakeGetter(prop.command.length > 0 ? prop.command : kind.command + ".get_" + prop.name);
        }
        if (prop.mode.indexOf("w") >= 0) {
            setter = kroMakeSetter(prop.command.length > 0 ? prop.command : kind.command + ".set_" + prop.name);
        }
        proto.addProperty(prop.name, getter, setter);
    }
    for (var h = 0; h < kind.events.length; h++) {
        var access = kroMakeHandlerAccess(kind.events[h]);
        proto.addProperty(kind.events[h], access.get, access.set);
    }
    kroHideMembers(proto);
    return cls;
};

// Kinds whose behaviour is more than the table says.
_global.kroSpecialise = function() {
    // Events reach the movie only once it asks for them.
    var app = KroApplication.prototype;
    app.init = function() {
        flash.external.ExternalInterface.addCallback("QelOnAsyncEvent", null, kroOnAsyncEvent);
        KroDispatcher.send(this, false, "kro.Application.init", [this._id]);
    };
    // Form objects are made on first use and kept by name.
    KroForms.prototype.getFormByName = function(name) {
        if (this._forms == undefined) {
            this._forms = {};
        }
        var form = this._forms[name];
        if (form == undefined) {
            form = new KroFormsgetFormByName();
            form._formName = name;
            this._forms[name] = form;
        }
        return form;
    };
    kroHideMembers(app);
    kroHideMembers(KroForms.prototype);
};

_global.kroDefineKinds = function() {
    for (var i = 0; i < KRO_KINDS.length; i++) {
        var kind = kroParseKind(KRO_KINDS[i]);
        kroDefine(kroClassName(kind.path), kroMakeClass(kind));
    }
    kroSpecialise();
};

// A deep copy of arrays, dates and plain objects; movie clips and XML give null.
_global.kroClone = function() {
    if (this instanceof MovieClip || this instanceof XML) {
        return null;
    }
    if (this instanceof Date) {
        return new Date(this.getTime());
    }
    var copy = (this instanceof Array) ? [] : {};
    for (var k in this) {
        var v = this[k];
        copy[k] = (v != null && typeof v == "object") ? v.clone() : v;
    }
    return copy;
};

_global.KRO_MODULES = ["AppleScript", "Application", "Audio", "Clipboard", "COMPort", "Database", "Dialogs",
                   "Encryption", "FileSystem", "Flash", "Forms", "Image", "Input", "MacShell", "Menu",
                   "Network", "System", "Zip"];
_global.KRO_CONSTRUCTORS = ["Browser", "DLL", "FTP", "HTTP", "ImageAdv", "MediaPlayer", "PDF", "Process",
                        "QuickTime", "RealMedia", "Video"];

kroDefine("KroRoot", function() {
    for (var i = 0; i < KRO_MODULES.length; i++) {
        var cls = _global[kroClassName(KRO_MODULES[i])];
        this[KRO_MODULES[i]] = new cls();
    }
});

_global.kroStart = function() {
    if (_global.kro != undefined) {
        return;
    }
    Object.prototype.clone = kroClone;
    ASSetPropFlags(Object.prototype, "clone", 1);
    _global.kro = new KroRoot();
    for (var i = 0; i < KRO_CONSTRUCTORS.length; i++) {
        _global.kro[KRO_CONSTRUCTORS[i]] = kroConstructorFor(KRO_CONSTRUCTORS[i]);
    }
};

// kro.FTP(server, port) and its siblings: a new object made with the arguments.
_global.kroConstructorFor = function(name) {
    return function(a, b, c, d, e, f, g, h) {
        var cls = _global[kroClassName(name)];
        var n = arguments.length;
        if (n == 0) {
            return new cls();
        } else if (n == 1) {
            return new cls(a);
        } else if (n == 2) {
            return new cls(a, b);
        } else if (n == 3) {
            return new cls(a, b, c);
        } else if (n == 4) {
            return new cls(a, b, c, d);
        } else if (n == 5) {
            return new cls(a, b, c, d, e);
        } else if (n == 6) {
            return new cls(a, b, c, d, e, f);
        } else if (n == 7) {
            return new cls(a, b, c, d, e, f, g);
        }
        return new cls(a, b, c, d, e, f, g, h);
    };
};

kroDefineKinds();

// The library is ready; the object tree is made on the next frame.
_root.onEnterFrame = function() {
    delete _root.onEnterFrame;
    kroStart();
};
