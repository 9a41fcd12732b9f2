//! The Rust half of [toolgate](https://docs.rs/toolgate)'s macros, and an
//! implementation detail of it: depend on `toolgate`. It carries one macro
//! call's token streams to the C++ library and its output back. Everything
//! the C++ side holds is a handle into a table that lives on this side for
//! the length of the call; the real `proc_macro` values never cross, so what
//! comes back unread is the very value that rustc gave.
//!
//! It is a crate of its own so that cargo compiles it while toolgate's build
//! script compiles and runs, rather than after: the macro crate that waits
//! for the script is then the registrations alone. The library that it
//! calls is not linked here but into toolgate, whose build script makes it;
//! the two are one program, and toolgate asks for this crate's exact version.

extern crate proc_macro;

#[macro_use]
mod layout;

// `?` on an `Option`, as a match: each `?` instantiates the `Try` and
// `FromResidual` impls of its type, which every clean build compiles (this
// macro saves a tenth of this crate's compile, 0.038e9 rustc instructions),
// and calls them on every use in a proc macro, which is never optimised.
macro_rules! some {
    ($option:expr) => {
        match $option {
            Some(value) => value,
            None => return None,
        }
    };
}

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write;
use std::os::raw::{c_char, c_void};
use std::panic::{catch_unwind, AssertUnwindSafe};

/// The macros in the order of the C++ registration table. This type and
/// `RawTree` derive nothing, since nothing copies them: every clean build
/// compiles this crate, and `Clone, Copy` on the two cost rustc 1.3 % of it.
#[doc(hidden)]
pub enum Macro {
    Stable = 0,
    Beta = 1,
    Nightly = 2,
    Since = 3,
    Before = 4,
    Not = 5,
    Any = 6,
    All = 7,
    Attr = 8,
    Cfg = 9,
    Select = 10,
}

#[repr(C)]
struct RawTree {
    id: u32,
    stream: u32,
    ch: u32,
    text: u32,
    len: u32,
    kind: u8,
    delimiter: u8,
    spacing: u8,
    reserved: u8,
}

#[repr(C)]
struct Host {
    ctx: *mut c_void,
    expand:
        extern "C" fn(*mut c_void, u32, *mut *const RawTree, *mut usize, *mut *const c_char) -> i32,
    is_empty: extern "C" fn(*mut c_void, u32, *mut u8) -> i32,
    emit: extern "C" fn(*mut c_void, *const u32, usize, *const c_char, usize) -> i32,
    fail: extern "C" fn(*mut c_void, *const c_char, usize),
}

// Every build checks the records' size, alignment and offsets, against
// src/core/bridge.h, which asserts the same of its side: on every platform a
// user builds on, where the tests never run. The offsets cost rustc 2.7 % of
// this crate's compile (0.017e9 instructions), which cargo runs beside the
// build script, off the path that a clean build waits on.
use crate::layout::POINTER;
assert_layout!(
    RawTree, 24, 4,
    id: 0, stream: 4, ch: 8, text: 12, len: 16, kind: 20, delimiter: 21, spacing: 22, reserved: 23
);
assert_layout!(
    Host, 5 * POINTER, POINTER,
    ctx: 0, expand: POINTER, is_empty: 2 * POINTER, emit: 3 * POINTER, fail: 4 * POINTER
);

// Defined by the C++ library, whose objects toolgate's build script hands to
// the linker of every target of toolgate; they come after this crate's rlib
// on the command line, and an object is taken whole wherever it stands.
extern "C" {
    fn toolgate_expand(host: *const Host, r#macro: u32, args: u32, item: u32) -> i32;
}

const GROUP: u8 = 0;
const IDENT: u8 = 1;
const PUNCT: u8 = 2;
const LITERAL: u8 = 3;

const OP_STREAM: u32 = 0;
const OP_TREE: u32 = 1;
const OP_RESPAN: u32 = 2;
const OP_IDENT: u32 = 3;
const OP_PUNCT: u32 = 4;
const OP_STRING: u32 = 5;
const OP_OPEN: u32 = 6;
const OP_CLOSE: u32 = 7;
const OP_TAKE: u32 = 8;

/// What `toolgate_expand` returns when the output is the item as received.
const SAME_ITEM: i32 = 2;

/// The streams that rustc hands over, as handles 0 and 1.
const ROOTS: usize = 2;

/// A stream handle with this bit set names the contents of a fetched group.
const GROUP_CONTENTS: u32 = 1 << 31;

/// The state of one call: nothing here outlives it. `args` and `item` are
/// the streams rustc handed over (handles 0 and 1), whole until the C++ side
/// first reads one, then the run of `trees` that it became, so that rustc is
/// asked once.
struct Call {
    roots: [Option<TokenStream>; ROOTS],
    fetched: [Option<(usize, usize)>; ROOTS],
    trees: Vec<TokenTree>,
    raw: Vec<RawTree>,
    text: String,
    output: Option<TokenStream>,
    failure: Option<String>,
}

impl Call {
    fn tree(&self, id: u32) -> Option<&TokenTree> {
        // Compared rather than `checked_sub`, which is a call at opt-level 0.
        if id == 0 {
            return None;
        }
        self.trees.get(id as usize - 1)
    }

    fn span(&self, id: u32) -> Option<Span> {
        if id == 0 {
            return Some(Span::call_site());
        }
        Some(some!(self.tree(id)).span())
    }

    /// The stream under `handle`, as a value of its own.
    fn stream(&self, handle: u32) -> Option<TokenStream> {
        if handle & GROUP_CONTENTS != 0 {
            return match some!(self.trees.get((handle & !GROUP_CONTENTS) as usize)) {
                TokenTree::Group(group) => Some(group.stream()),
                _ => None,
            };
        }
        let root = handle as usize;
        if let Some((begin, end)) = *some!(self.fetched.get(root)) {
            // Into a `Vec` as `Frame::flush` hands its trees over, which
            // compiles no `to_vec` and no second `extend`.
            let mut trees = Vec::with_capacity(end - begin);
            for tree in some!(self.trees.get(begin..end)) {
                trees.push(tree.clone());
            }
            let mut out = TokenStream::new();
            out.extend(trees);
            return Some(out);
        }
        some!(self.roots.get(root)).clone()
    }

    fn is_empty(&self, handle: u32) -> Option<bool> {
        if handle & GROUP_CONTENTS == 0 {
            // Asked of the stream itself: a copy would cost rustc two more calls.
            let root = handle as usize;
            if let Some((begin, end)) = *some!(self.fetched.get(root)) {
                return Some(begin == end);
            }
            return Some(some!(some!(self.roots.get(root)).as_ref()).is_empty());
        }
        Some(some!(self.stream(handle)).is_empty())
    }

    /// One level of `handle`, into `raw` and `text`.
    fn expand(&mut self, handle: u32) -> Option<()> {
        self.raw.clear();
        self.text.clear();
        let root = handle as usize;
        if handle & GROUP_CONTENTS == 0 {
            // Checked once, and the two tables then indexed, which is no
            // call at opt-level 0 where `get` is one.
            if root >= ROOTS {
                return None;
            }
            if let Some((begin, end)) = self.fetched[root] {
                // Read before: the same trees again, under the same ids.
                for index in begin..end {
                    let tree = some!(self.trees.get(index));
                    self.raw.push(describe(tree, index, &mut self.text));
                }
                return Some(());
            }
        }
        let fresh = if handle & GROUP_CONTENTS == 0 {
            some!(self.roots[root].take())
        } else {
            some!(self.stream(handle))
        };
        let first = self.trees.len();
        for tree in fresh {
            let index = self.trees.len();
            if index >= (GROUP_CONTENTS - 1) as usize {
                return None;
            }
            self.raw.push(describe(&tree, index, &mut self.text));
            self.trees.push(tree);
        }
        if handle & GROUP_CONTENTS == 0 {
            self.fetched[root] = Some((first, self.trees.len()));
        }
        Some(())
    }

    fn emit(&mut self, ops: &[u32], text: &str) -> Option<TokenStream> {
        // What comes back as received is handed back as the same stream; as
        // its only use, it can be moved out rather than copied.
        if let [OP_STREAM, handle] = *ops {
            if let Some(root) = self.roots.get_mut(handle as usize) {
                if let Some(stream) = root.take() {
                    return Some(stream);
                }
            }
            return self.stream(handle);
        }
        // The groups being built: the output's own level apart, since most
        // outputs open none, and a `Vec` of frames cost each call a push, a
        // pop and a drop. Trees gather in `pending` and join `out` in one go,
        // since each join is a call into rustc.
        let mut top = Frame {
            delimiter: Delimiter::None,
            span: 0,
            out: TokenStream::new(),
            // At most a tree for every two words: one allocation, where
            // growing from nothing made two for a fn's six trees.
            pending: Vec::with_capacity(ops.len() / 2),
        };
        let mut nested: Vec<Frame> = Vec::new();
        let mut at = 0;
        while at < ops.len() {
            // An op's operands, checked to be there at once and then read by
            // index, which is no call: at opt-level 0 an iterator's `next`
            // was three calls a word.
            let op = ops[at];
            let w = at + 1;
            at = w + match op {
                OP_CLOSE => 0,
                OP_STREAM | OP_TREE | OP_TAKE => 1,
                OP_RESPAN | OP_OPEN => 2,
                _ => 3,
            };
            if at > ops.len() {
                return None;
            }
            let tree = match op {
                OP_STREAM => {
                    let stream = some!(self.stream(ops[w]));
                    let frame = match nested.last_mut() {
                        Some(frame) => frame,
                        None => &mut top,
                    };
                    frame.flush();
                    frame.out.extend(Some(stream));
                    continue;
                }
                OP_TREE => some!(self.tree(ops[w])).clone(),
                // A group's last use: kept rather than copied, since a copy
                // and the drop of the original are each a call into rustc.
                // What stays behind keeps the span, which ops may still name.
                OP_TAKE => {
                    if ops[w] == 0 {
                        return None;
                    }
                    let slot = some!(self.trees.get_mut(ops[w] as usize - 1));
                    let mut hole = Group::new(Delimiter::None, TokenStream::new());
                    hole.set_span(slot.span());
                    std::mem::replace(slot, TokenTree::Group(hole))
                }
                OP_RESPAN => {
                    let mut tree = some!(self.tree(ops[w])).clone();
                    tree.set_span(some!(self.span(ops[w + 1])));
                    tree
                }
                OP_IDENT | OP_STRING => {
                    let span = some!(self.span(ops[w]));
                    let begin = ops[w + 1] as usize;
                    let s = some!(text.get(begin..begin + ops[w + 2] as usize));
                    if op == OP_STRING {
                        let mut literal = Literal::string(s);
                        literal.set_span(span);
                        TokenTree::Literal(literal)
                    } else if let Some(raw) = s.strip_prefix("r#") {
                        TokenTree::Ident(Ident::new_raw(raw, span))
                    } else {
                        TokenTree::Ident(Ident::new(s, span))
                    }
                }
                OP_PUNCT => {
                    let span = some!(self.span(ops[w]));
                    let ch = some!(std::char::from_u32(ops[w + 1]));
                    let spacing = if ops[w + 2] == 0 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    let mut punct = Punct::new(ch, spacing);
                    punct.set_span(span);
                    TokenTree::Punct(punct)
                }
                OP_OPEN => {
                    let delimiter = match ops[w] {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        _ => Delimiter::None,
                    };
                    nested.push(Frame {
                        delimiter,
                        span: ops[w + 1],
                        out: TokenStream::new(),
                        pending: Vec::new(),
                    });
                    continue;
                }
                // A close with no group open fails the call here.
                OP_CLOSE => {
                    let mut inner = some!(nested.pop());
                    inner.flush();
                    let mut group = Group::new(inner.delimiter, inner.out);
                    group.set_span(some!(self.span(inner.span)));
                    TokenTree::Group(group)
                }
                _ => return None,
            };
            match nested.last_mut() {
                Some(frame) => frame,
                None => &mut top,
            }
            .pending
            .push(tree);
        }
        if !nested.is_empty() {
            return None;
        }
        // The last join, of `pending` itself: no empty `Vec` left behind.
        if !top.pending.is_empty() {
            top.out.extend(top.pending);
        }
        Some(top.out)
    }
}

/// The description of `tree`, whose handle is `index` + 1; the text of an
/// ident or a literal goes to the end of `text`. Unoptimised, as every proc
/// macro is built, each call and each `?` here costs every tree of a call.
fn describe(tree: &TokenTree, index: usize, text: &mut String) -> RawTree {
    let mut raw = RawTree {
        id: index as u32 + 1,
        stream: 0,
        ch: 0,
        text: text.len() as u32,
        len: 0,
        kind: GROUP,
        delimiter: 0,
        spacing: 0,
        reserved: 0,
    };
    match tree {
        TokenTree::Group(group) => {
            raw.stream = GROUP_CONTENTS | index as u32;
            raw.delimiter = match group.delimiter() {
                Delimiter::Parenthesis => 0,
                Delimiter::Brace => 1,
                Delimiter::Bracket => 2,
                Delimiter::None => 3,
            };
            return raw;
        }
        TokenTree::Punct(punct) => {
            raw.kind = PUNCT;
            raw.ch = punct.as_char() as u32;
            raw.spacing = match punct.spacing() {
                Spacing::Joint => 0,
                _ => 1,
            };
            return raw;
        }
        TokenTree::Ident(ident) => {
            raw.kind = IDENT;
            let _ = write!(text, "{}", ident);
        }
        TokenTree::Literal(literal) => {
            raw.kind = LITERAL;
            let _ = write!(text, "{}", literal);
        }
    }
    raw.len = text.len() as u32 - raw.text;
    raw
}

/// A group being built.
struct Frame {
    delimiter: Delimiter,
    span: u32,
    out: TokenStream,
    pending: Vec<TokenTree>,
}

impl Frame {
    fn flush(&mut self) {
        if !self.pending.is_empty() {
            self.out.extend(std::mem::take(&mut self.pending));
        }
    }
}

/// The call behind a callback's `ctx`.
///
/// # Safety
/// `ctx` must be the pointer that `expand` put in the host for the call in
/// progress, and the reference must be dropped before the callback returns:
/// nothing else refers to that `Call` while the C++ side is running.
unsafe fn call_of<'a>(ctx: *mut c_void) -> &'a mut Call {
    &mut *(ctx as *mut Call)
}

/// Runs one callback of the C++ side: 0 when it succeeded, 1 when it failed
/// or panicked. One instance for all of them, since each `catch_unwind` is
/// code that every user of the crate compiles.
fn guard(f: &mut dyn FnMut() -> Option<()>) -> i32 {
    match catch_unwind(AssertUnwindSafe(f)) {
        Ok(Some(())) => 0,
        _ => 1,
    }
}

/// `len` bytes at `ptr`, which may be null when `len` is 0.
///
/// # Safety
/// When `len` is not 0, `ptr` must point at `len` initialised bytes that stay
/// unchanged for `'a`.
unsafe fn bytes<'a>(ptr: *const u8, len: usize) -> &'a [u8] {
    if len == 0 {
        &[]
    } else {
        std::slice::from_raw_parts(ptr, len)
    }
}

extern "C" fn host_expand(
    ctx: *mut c_void,
    stream: u32,
    trees: *mut *const RawTree,
    count: *mut usize,
    text: *mut *const c_char,
) -> i32 {
    guard(&mut || {
        // SAFETY: the C++ side passes back the `ctx` of its host, during the
        // call; the reference ends with this closure.
        let call = unsafe { call_of(ctx) };
        some!(call.expand(stream));
        // SAFETY: the three are the C++ side's out-parameters, valid for
        // writing during the callback. What they point at then lives in
        // `call` until the next callback, which is as long as the C++ side
        // reads it (bridge.h).
        unsafe {
            *trees = call.raw.as_ptr();
            *count = call.raw.len();
            *text = call.text.as_ptr() as *const c_char;
        }
        Some(())
    })
}

extern "C" fn host_is_empty(ctx: *mut c_void, stream: u32, empty: *mut u8) -> i32 {
    guard(&mut || {
        // SAFETY: as in `host_expand`.
        let call = unsafe { call_of(ctx) };
        let is_empty = some!(call.is_empty(stream));
        // SAFETY: the C++ side's out-parameter, valid for the callback.
        unsafe { *empty = is_empty as u8 };
        Some(())
    })
}

extern "C" fn host_emit(
    ctx: *mut c_void,
    ops: *const u32,
    count: usize,
    text: *const c_char,
    len: usize,
) -> i32 {
    guard(&mut || {
        // SAFETY: as in `host_expand`.
        let call = unsafe { call_of(ctx) };
        // SAFETY: the C++ side's buffers of `count` aligned words and `len`
        // bytes, which live in its arena until the whole call returns; either
        // may be null only when empty.
        let ops = if count == 0 {
            &[][..]
        } else {
            unsafe { std::slice::from_raw_parts(ops, count) }
        };
        let text = some!(std::str::from_utf8(unsafe { bytes(text as *const u8, len) }).ok());
        call.output = Some(some!(call.emit(ops, text)));
        Some(())
    })
}

extern "C" fn host_fail(ctx: *mut c_void, msg: *const c_char, len: usize) {
    // A failure to record the failure leaves "no output" as the message.
    guard(&mut || {
        // SAFETY: as in `host_expand`; `msg` is the C++ side's message of
        // `len` bytes, alive for the callback.
        let call = unsafe { call_of(ctx) };
        let msg = unsafe { bytes(msg as *const u8, len) };
        call.failure = Some(String::from_utf8_lossy(msg).into_owned());
        Some(())
    });
}

/// One macro's call: an attribute's arguments and item, or a function-like
/// macro's input and an empty stream.
#[doc(hidden)]
pub fn expand(which: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    let mut call = Call {
        roots: [Some(args), Some(item)],
        fetched: [None, None],
        // Room for what most calls fetch (a `select!` of two arms is ten
        // trees), in the one allocation that the first tree would make:
        // growing from nothing cost such a call 1,000 instructions.
        trees: Vec::with_capacity(16),
        raw: Vec::with_capacity(16),
        text: String::new(),
        output: None,
        failure: None,
    };
    let host = Host {
        ctx: &mut call as *mut Call as *mut c_void,
        expand: host_expand,
        is_empty: host_is_empty,
        emit: host_emit,
        fail: host_fail,
    };
    // SAFETY: `host` and the `Call` behind it outlive the call, which uses
    // `call` only through the callbacks and returns without unwinding (the
    // library is built without exceptions).
    let mut status = unsafe { toolgate_expand(&host, which as u32, 0, 1) };
    if status == SAME_ITEM {
        // The item, as `emit` hands back a lone stream: whole when it was
        // never read, else the trees it became.
        if let Some(item) = call.roots[1].take() {
            return item;
        }
        status = guard(&mut || {
            call.output = Some(some!(call.stream(1)));
            Some(())
        });
    }
    match call.output.take() {
        Some(output) if status == 0 => output,
        _ => internal_error(call.failure.as_deref().unwrap_or("no output")),
    }
}

/// A failure of the library itself, reported where the macro was called
/// rather than as a panic inside rustc.
#[allow(clippy::vec_init_then_push)]
fn internal_error(why: &str) -> TokenStream {
    let mut msg = String::from("internal error in toolgate: ");
    msg.push_str(why);
    let mut bang = Punct::new('!', Spacing::Alone);
    bang.set_span(Span::call_site());
    let body = TokenTree::Literal(Literal::string(&msg));
    let mut out = TokenStream::new();
    // Pushed, as `emit` pushes trees: a `vec!` of three compiles its own
    // boxed array.
    let name = Ident::new("compile_error", Span::call_site());
    let mut trees = Vec::with_capacity(3);
    trees.push(TokenTree::Ident(name));
    trees.push(TokenTree::Punct(bang));
    trees.push(TokenTree::Group(Group::new(Delimiter::Brace, body.into())));
    out.extend(trees);
    out
}
