// Compiles an ActionScript 1 style subset of ECMAScript 3 into AVM1 action
// records (the bytecode of DoAction tags). What the player lacks (regular
// expressions, getters in literal syntax, try, switch, labels...) is refused
// at compile time, so code that runs in the Node tests also compiles.
import * as acorn from "acorn";

const OP = {
  End: 0x00, Add2: 0x47, Subtract: 0x0b, Multiply: 0x0c, Divide: 0x0d, Modulo: 0x3f,
  Not: 0x12, Pop: 0x17, GetVariable: 0x1c, SetVariable: 0x1d, Delete: 0x3a, Delete2: 0x3b,
  DefineLocal: 0x3c, CallFunction: 0x3d, Return: 0x3e, NewObject: 0x40, DefineLocal2: 0x41,
  InitArray: 0x42, InitObject: 0x43, TypeOf: 0x44, Less2: 0x48, Equals2: 0x49, ToNumber: 0x4a,
  PushDuplicate: 0x4c, StackSwap: 0x4d, GetMember: 0x4e, SetMember: 0x4f, Increment: 0x50,
  Decrement: 0x51, CallMethod: 0x52, NewMethod: 0x53, InstanceOf: 0x54, Enumerate2: 0x55,
  BitAnd: 0x60, BitOr: 0x61, BitXor: 0x62, BitLShift: 0x63, BitRShift: 0x64, BitURShift: 0x65,
  StrictEquals: 0x66, Greater: 0x67, GetURL2: 0x9a, Stop: 0x07, Trace: 0x26, Jump: 0x99, If: 0x9d, Push: 0x96, DefineFunction: 0x9b,
};

export class CompileError extends Error {
  constructor(node, message) {
    super(`${message} (line ${node.loc ? node.loc.start.line : "?"})`);
  }
}

// One code body (the program or a function) with its jump fix-ups.
class Body {
  constructor() {
    this.bytes = [];
    this.fixups = []; // {at, label}
    this.labels = new Map();
    this.loops = []; // {brk, cont, forIn}
    this.inFunction = false;
  }
  op(code) { this.bytes.push(code); }
  record(code, payload) {
    if (payload.length > 0xffff) throw new Error(`action record of ${payload.length} bytes is too long`);
    this.bytes.push(code, payload.length & 0xff, payload.length >> 8, ...payload);
  }
  label() { return { id: Symbol() }; }
  place(label) { this.labels.set(label.id, this.bytes.length); }
  jump(code, label) {
    this.bytes.push(code, 2, 0, 0, 0);
    this.fixups.push({ at: this.bytes.length - 2, label });
  }
  finish() {
    for (const f of this.fixups) {
      const target = this.labels.get(f.label.id);
      if (target === undefined) throw new Error("jump to a label never placed");
      const offset = target - (f.at + 2);
      if (offset < -32768 || offset > 32767) throw new Error("jump farther than 32 KiB");
      this.bytes[f.at] = offset & 0xff;
      this.bytes[f.at + 1] = (offset >> 8) & 0xff;
    }
    return Uint8Array.from(this.bytes);
  }
}

const utf8z = (s) => [...Buffer.from(String(s), "utf8"), 0];

function pushValue(v) {
  if (v === undefined) return [3];
  if (v === null) return [2];
  if (typeof v === "boolean") return [5, v ? 1 : 0];
  if (typeof v === "string") return [0, ...utf8z(v)];
  if (typeof v === "number") {
    if (Number.isInteger(v) && v >= -2147483648 && v <= 2147483647 && !Object.is(v, -0)) {
      const b = Buffer.alloc(4);
      b.writeInt32LE(v);
      return [7, ...b];
    }
    // Doubles in push records are stored high word first.
    const b = Buffer.alloc(8);
    b.writeDoubleLE(v);
    return [6, ...b.subarray(4, 8), ...b.subarray(0, 4)];
  }
  throw new Error(`cannot push ${typeof v}`);
}

const BINARY = {
  "+": [OP.Add2], "-": [OP.Subtract], "*": [OP.Multiply], "/": [OP.Divide], "%": [OP.Modulo],
  "<": [OP.Less2], ">": [OP.Greater], "<=": [OP.Greater, OP.Not], ">=": [OP.Less2, OP.Not],
  "==": [OP.Equals2], "!=": [OP.Equals2, OP.Not], "===": [OP.StrictEquals],
  "!==": [OP.StrictEquals, OP.Not], "&": [OP.BitAnd], "|": [OP.BitOr], "^": [OP.BitXor],
  "<<": [OP.BitLShift], ">>": [OP.BitRShift], ">>>": [OP.BitURShift], instanceof: [OP.InstanceOf],
};

class Compiler {
  constructor() { this.body = new Body(); }

  push(...values) {
    const payload = [];
    for (const v of values) payload.push(...pushValue(v));
    this.body.record(OP.Push, payload);
  }

  // Statements

  statements(list) {
    // Function declarations are hoisted, as the language wants.
    for (const s of list) if (s.type === "FunctionDeclaration") this.functionDecl(s);
    for (const s of list) if (s.type !== "FunctionDeclaration") this.statement(s);
  }

  statement(s) {
    const b = this.body;
    switch (s.type) {
      case "EmptyStatement": return;
      case "BlockStatement": return this.statements(s.body);
      case "ExpressionStatement": return this.effect(s.expression);
      case "VariableDeclaration":
        if (s.kind !== "var") throw new CompileError(s, `${s.kind} is not available`);
        for (const d of s.declarations) {
          if (d.id.type !== "Identifier") throw new CompileError(d, "destructuring is not available");
          if (b.inFunction) {
            this.push(d.id.name);
            if (d.init) { this.expr(d.init); b.op(OP.DefineLocal); } else b.op(OP.DefineLocal2);
          } else if (d.init) {
            this.push(d.id.name);
            this.expr(d.init);
            b.op(OP.SetVariable);
          }
        }
        return;
      case "IfStatement": {
        const elseL = b.label(), endL = b.label();
        this.expr(s.test);
        b.op(OP.Not);
        b.jump(OP.If, elseL);
        this.statement(s.consequent);
        if (s.alternate) b.jump(OP.Jump, endL);
        b.place(elseL);
        if (s.alternate) { this.statement(s.alternate); b.place(endL); }
        return;
      }
      case "WhileStatement": {
        const top = b.label(), end = b.label();
        b.place(top);
        this.expr(s.test);
        b.op(OP.Not);
        b.jump(OP.If, end);
        this.loop(s.body, end, top);
        b.jump(OP.Jump, top);
        b.place(end);
        return;
      }
      case "DoWhileStatement": {
        const top = b.label(), cont = b.label(), end = b.label();
        b.place(top);
        this.loop(s.body, end, cont);
        b.place(cont);
        this.expr(s.test);
        b.jump(OP.If, top);
        b.place(end);
        return;
      }
      case "ForStatement": {
        const test = b.label(), cont = b.label(), end = b.label();
        if (s.init) {
          if (s.init.type === "VariableDeclaration") this.statement(s.init); else this.effect(s.init);
        }
        b.place(test);
        if (s.test) { this.expr(s.test); b.op(OP.Not); b.jump(OP.If, end); }
        this.loop(s.body, end, cont);
        b.place(cont);
        if (s.update) this.effect(s.update);
        b.jump(OP.Jump, test);
        b.place(end);
        return;
      }
      case "ForInStatement": {
        // Enumerate2 leaves a null below the names; the loop stops on it.
        let name;
        if (s.left.type === "VariableDeclaration") {
          name = s.left.declarations[0].id.name;
          if (b.inFunction) { this.push(name); b.op(OP.DefineLocal2); }
        } else if (s.left.type === "Identifier") name = s.left.name;
        else throw new CompileError(s, "for-in needs a plain variable");
        const top = b.label(), end = b.label();
        this.expr(s.right);
        b.op(OP.Enumerate2);
        b.place(top);
        b.op(OP.PushDuplicate);
        this.push(null);
        b.op(OP.Equals2);
        b.jump(OP.If, end);
        this.push(name);
        b.op(OP.StackSwap);
        b.op(OP.SetVariable);
        this.loop(s.body, null, top, true);
        b.jump(OP.Jump, top);
        b.place(end);
        b.op(OP.Pop);
        return;
      }
      case "BreakStatement":
      case "ContinueStatement": {
        if (s.label) throw new CompileError(s, "labels are not available");
        const l = b.loops[b.loops.length - 1];
        if (!l) throw new CompileError(s, "break or continue outside a loop");
        if (s.type === "BreakStatement") {
          if (l.forIn) throw new CompileError(s, "break inside for-in would leave names on the stack");
          b.jump(OP.Jump, l.brk);
        } else b.jump(OP.Jump, l.cont);
        return;
      }
      case "ReturnStatement":
        if (!b.inFunction) throw new CompileError(s, "return outside a function");
        if (b.loops.some((l) => l.forIn)) throw new CompileError(s, "return inside for-in would leave names on the stack");
        if (s.argument) this.expr(s.argument); else this.push(undefined);
        b.op(OP.Return);
        return;
      case "FunctionDeclaration": return; // hoisted
      default:
        throw new CompileError(s, `${s.type} is not available`);
    }
  }

  loop(body, brk, cont, forIn = false) {
    this.body.loops.push({ brk, cont, forIn });
    this.statement(body);
    this.body.loops.pop();
  }

  functionDecl(s) { this.defineFunction(s.id.name, s); }

  defineFunction(name, fn) {
    if (fn.generator || fn.async) throw new CompileError(fn, "generators are not available");
    const params = fn.params.map((p) => {
      if (p.type !== "Identifier") throw new CompileError(p, "default or rest parameters are not available");
      return p.name;
    });
    const outer = this.body;
    this.body = new Body();
    this.body.inFunction = true;
    if (fn.body.type !== "BlockStatement") throw new CompileError(fn, "arrow functions are not available");
    this.statements(fn.body.body);
    const code = this.body.finish();
    this.body = outer;
    if (code.length > 0xffff) throw new CompileError(fn, `function body of ${code.length} bytes is too long`);
    const head = [...utf8z(name), params.length & 0xff, params.length >> 8];
    for (const p of params) head.push(...utf8z(p));
    head.push(code.length & 0xff, code.length >> 8);
    outer.record(OP.DefineFunction, head);
    outer.bytes.push(...code);
  }

  // Expressions whose value is dropped.
  effect(e) {
    const b = this.body;
    if (e.type === "AssignmentExpression") return this.assign(e, false);
    if (e.type === "UpdateExpression") {
      return this.assign({ type: "AssignmentExpression", operator: e.operator === "++" ? "+=" : "-=", left: e.argument,
                           right: { type: "Literal", value: 1 }, loc: e.loc, update: true }, false);
    }
    this.expr(e);
    b.op(OP.Pop);
  }

  assign(e, keepValue) {
    if (keepValue) throw new CompileError(e, "an assignment's value cannot be used here");
    const b = this.body;
    const valueOf = () => {
      if (e.operator === "=") return this.expr(e.right);
      const op = e.operator.slice(0, -1);
      if (!BINARY[op]) throw new CompileError(e, `operator ${e.operator} is not available`);
      this.expr(e.left);
      if (e.update) b.op(op === "+" ? OP.Increment : OP.Decrement);
      else { this.expr(e.right); for (const c of BINARY[op]) b.op(c); }
    };
    const t = e.left;
    if (t.type === "Identifier") {
      this.push(t.name);
      valueOf();
      b.op(OP.SetVariable);
    } else if (t.type === "MemberExpression") {
      this.expr(t.object);
      this.property(t);
      valueOf();
      b.op(OP.SetMember);
    } else throw new CompileError(e, "cannot assign to this");
  }

  property(m) {
    if (m.computed) this.expr(m.property);
    else this.push(m.property.name);
  }

  args(list) {
    for (let i = list.length - 1; i >= 0; i--) {
      if (list[i].type === "SpreadElement") throw new CompileError(list[i], "spread is not available");
      this.expr(list[i]);
    }
    this.push(list.length);
  }

  // Global functions that are actions of their own in the player.
  builtin(e) {
    const b = this.body;
    const a = e.arguments;
    switch (e.callee.name) {
      case "loadMovieNum": {
        if (a.length !== 2 || a[1].type !== "Literal" || typeof a[1].value !== "number")
          throw new CompileError(e, "loadMovieNum needs a URL and a literal level");
        this.expr(a[0]);
        this.push(`_level${a[1].value}`);
        b.record(OP.GetURL2, [0]);
        break;
      }
      case "stop":
        b.op(OP.Stop);
        break;
      case "trace":
        if (a.length !== 1) throw new CompileError(e, "trace takes one value");
        this.expr(a[0]);
        b.op(OP.Trace);
        break;
      default:
        return false;
    }
    this.push(undefined); // the call's value
    return true;
  }

  expr(e) {
    const b = this.body;
    switch (e.type) {
      case "Literal":
        if (e.regex) throw new CompileError(e, "regular expressions are not available");
        if (typeof e.value === "bigint") throw new CompileError(e, "big integers are not available");
        return this.push(e.value);
      case "Identifier":
        if (e.name === "undefined") return this.push(undefined);
        this.push(e.name);
        return b.op(OP.GetVariable);
      case "ThisExpression":
        this.push("this");
        return b.op(OP.GetVariable);
      case "ArrayExpression":
        for (let i = e.elements.length - 1; i >= 0; i--) {
          if (!e.elements[i]) throw new CompileError(e, "holes in array literals are not available");
          this.expr(e.elements[i]);
        }
        this.push(e.elements.length);
        return b.op(OP.InitArray);
      case "ObjectExpression":
        for (const p of e.properties) {
          if (p.type !== "Property" || p.kind !== "init" || p.computed || p.method || p.shorthand)
            throw new CompileError(p, "only plain name: value members are available");
          this.push(p.key.type === "Identifier" ? p.key.name : String(p.key.value));
          this.expr(p.value);
        }
        this.push(e.properties.length);
        return b.op(OP.InitObject);
      case "FunctionExpression":
        return this.defineFunction("", e);
      case "UnaryExpression":
        switch (e.operator) {
          case "!": this.expr(e.argument); return b.op(OP.Not);
          case "-": this.push(0); this.expr(e.argument); return b.op(OP.Subtract);
          case "+": this.expr(e.argument); return b.op(OP.ToNumber);
          case "typeof": this.expr(e.argument); return b.op(OP.TypeOf);
          case "void": this.expr(e.argument); b.op(OP.Pop); return this.push(undefined);
          case "delete":
            if (e.argument.type === "MemberExpression") {
              this.expr(e.argument.object);
              this.property(e.argument);
              return b.op(OP.Delete);
            }
            if (e.argument.type === "Identifier") { this.push(e.argument.name); return b.op(OP.Delete2); }
            throw new CompileError(e, "cannot delete this");
          default: throw new CompileError(e, `operator ${e.operator} is not available`);
        }
      case "BinaryExpression": {
        if (!BINARY[e.operator]) throw new CompileError(e, `operator ${e.operator} is not available`);
        this.expr(e.left);
        this.expr(e.right);
        for (const c of BINARY[e.operator]) b.op(c);
        return;
      }
      case "LogicalExpression": {
        const end = b.label();
        this.expr(e.left);
        b.op(OP.PushDuplicate);
        if (e.operator === "&&") b.op(OP.Not);
        else if (e.operator !== "||") throw new CompileError(e, `operator ${e.operator} is not available`);
        b.jump(OP.If, end);
        b.op(OP.Pop);
        this.expr(e.right);
        b.place(end);
        return;
      }
      case "ConditionalExpression": {
        const cons = b.label(), end = b.label();
        this.expr(e.test);
        b.jump(OP.If, cons);
        this.expr(e.alternate);
        b.jump(OP.Jump, end);
        b.place(cons);
        this.expr(e.consequent);
        b.place(end);
        return;
      }
      case "MemberExpression":
        if (e.optional) throw new CompileError(e, "optional chaining is not available");
        this.expr(e.object);
        this.property(e);
        return b.op(OP.GetMember);
      case "CallExpression":
        if (e.optional) throw new CompileError(e, "optional chaining is not available");
        if (e.callee.type === "Identifier" && this.builtin(e)) return;
        this.args(e.arguments);
        if (e.callee.type === "MemberExpression") {
          this.expr(e.callee.object);
          this.property(e.callee);
          return b.op(OP.CallMethod);
        }
        if (e.callee.type === "Identifier") {
          this.push(e.callee.name);
          return b.op(OP.CallFunction);
        }
        // Calling a value: a method call with no name calls the value itself.
        this.expr(e.callee);
        this.push(undefined);
        return b.op(OP.CallMethod);
      case "NewExpression":
        this.args(e.arguments);
        if (e.callee.type === "MemberExpression") {
          this.expr(e.callee.object);
          this.property(e.callee);
          return b.op(OP.NewMethod);
        }
        if (e.callee.type === "Identifier") {
          this.push(e.callee.name);
          return b.op(OP.NewObject);
        }
        throw new CompileError(e, "new needs a name or a member");
      case "AssignmentExpression":
      case "UpdateExpression":
        return this.assign(e, true);
      default:
        throw new CompileError(e, `${e.type} is not available`);
    }
  }
}

// Source text to the action bytes of one DoAction tag (ending with End).
export function compile(source) {
  const program = acorn.parse(source, { ecmaVersion: 5, sourceType: "script", locations: true });
  const c = new Compiler();
  c.statements(program.body);
  c.body.op(OP.End);
  return c.body.finish();
}

export const opcodes = OP;
