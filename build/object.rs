// Which platform an object of the library was made for, read from its first
// bytes, against the host that will load the macro crate. A compiler named
// for a cross-compiled target (CXX=aarch64-linux-gnu-g++) otherwise makes
// objects that only the linker rejects, with a crash or "file in wrong
// format" that names neither toolgate nor the variable. The check never
// stops a build that would have worked: a header it cannot read or a host it
// does not know, and the build goes on as before.
//
// Compiled into the build script, so written as build.rs is: tables and
// plain matches, no generics and no derives.

// Matches where clippy would have `?`, which instantiates the `Try` impls
// of its types.
#![allow(clippy::question_mark)]

use std::fs::File;
use std::io::Read;

/// What an object's header says: its format (`ELF`, `COFF` or `MACHO`) and
/// its machine, and for ELF its class (32 or 64 bits).
pub struct Made {
    pub format: u8,
    pub machine: u32,
    pub bits: u8,
}

// Numbers, not an enum: comparing an enum needs a derive, and deriving costs
// the build script's compile more than it does here.
pub const ELF: u8 = 1;
pub const COFF: u8 = 2;
pub const MACHO: u8 = 3;

/// A processor as each format numbers it; 0 where the format has no number
/// for it that a host could use.
struct Arch {
    name: &'static str,
    elf: u16,
    bits: u8,
    coff: u16,
    macho: u32,
}

const X86_64: usize = 0;
const X86: usize = 1;
const AARCH64: usize = 2;
const ARM: usize = 3;
const S390X: usize = 4;
const PPC64: usize = 5;
const PPC: usize = 6;
const RISCV64: usize = 7;
const RISCV32: usize = 8;
const MIPS64: usize = 9;
const MIPS: usize = 10;
const SPARC64: usize = 11;
const LOONGARCH64: usize = 12;

#[rustfmt::skip]
const ARCHES: [Arch; 13] = [
    Arch { name: "x86-64", elf: 62, bits: 64, coff: 0x8664, macho: 0x0100_0007 },
    Arch { name: "32-bit x86", elf: 3, bits: 32, coff: 0x014c, macho: 7 },
    Arch { name: "AArch64", elf: 183, bits: 64, coff: 0xaa64, macho: 0x0100_000c },
    Arch { name: "32-bit Arm", elf: 40, bits: 32, coff: 0x01c4, macho: 12 },
    Arch { name: "s390x", elf: 22, bits: 64, coff: 0, macho: 0 },
    Arch { name: "64-bit PowerPC", elf: 21, bits: 64, coff: 0, macho: 0 },
    Arch { name: "32-bit PowerPC", elf: 20, bits: 32, coff: 0, macho: 0 },
    Arch { name: "64-bit RISC-V", elf: 243, bits: 64, coff: 0, macho: 0 },
    Arch { name: "32-bit RISC-V", elf: 243, bits: 32, coff: 0, macho: 0 },
    Arch { name: "64-bit MIPS", elf: 8, bits: 64, coff: 0, macho: 0 },
    Arch { name: "32-bit MIPS", elf: 8, bits: 32, coff: 0, macho: 0 },
    Arch { name: "SPARC V9", elf: 43, bits: 64, coff: 0, macho: 0 },
    Arch { name: "LoongArch64", elf: 258, bits: 64, coff: 0, macho: 0 },
];

/// Enough for the longest header read: a 64-bit ELF identification and
/// machine, or a COFF big-object header's machine.
const HEADER: usize = 20;

/// The processor of a target triple, by its first part; `None` for one this
/// check does not know, which is never checked.
fn arch_of(triple: &str) -> Option<usize> {
    let first = match triple.find('-') {
        Some(dash) => &triple[..dash],
        None => triple,
    };
    let arch = match first {
        "x86_64" | "x86_64h" => X86_64,
        "i386" | "i486" | "i586" | "i686" => X86,
        "aarch64" | "aarch64_be" | "arm64" | "arm64e" => AARCH64,
        "s390x" => S390X,
        "powerpc64" | "powerpc64le" => PPC64,
        "powerpc" => PPC,
        "mips64" | "mips64el" | "mipsisa64r6" | "mipsisa64r6el" => MIPS64,
        "mips" | "mipsel" | "mipsisa32r6" | "mipsisa32r6el" => MIPS,
        "sparc64" | "sparcv9" => SPARC64,
        "loongarch64" => LOONGARCH64,
        // arm64ec's objects mix two machines; nothing to check there.
        "arm64ec" => return None,
        _ if first.starts_with("riscv64") => RISCV64,
        _ if first.starts_with("riscv32") => RISCV32,
        _ if first.starts_with("arm") || first.starts_with("thumb") => ARM,
        _ => return None,
    };
    Some(arch)
}

/// The object format of a host, by its system; `None` for one whose objects
/// are none of the three (AIX's XCOFF, WebAssembly).
fn format_of(triple: &str) -> Option<u8> {
    let mut format = ELF;
    for part in triple.split('-') {
        match part {
            "windows" | "uefi" => format = COFF,
            "apple" | "darwin" | "ios" => format = MACHO,
            "aix" | "wasi" | "emscripten" => return None,
            _ => {}
        }
    }
    Some(format)
}

/// What the first bytes of an object say it was made for; `None` for what
/// is none of the formats (LLVM bitcode from -flto, a fat Mach-O, a short
/// file).
pub fn read(header: &[u8]) -> Option<Made> {
    if header.len() < 8 {
        return None;
    }
    let magic = u32::from_le_bytes([header[0], header[1], header[2], header[3]]);
    if magic == 0x464c_457f {
        if header.len() < 20 || (header[4] != 1 && header[4] != 2) {
            return None;
        }
        let machine = if header[5] == 2 {
            u16::from_be_bytes([header[18], header[19]])
        } else {
            u16::from_le_bytes([header[18], header[19]])
        };
        let bits = if header[4] == 2 { 64 } else { 32 };
        return Some(made(ELF, machine as u32, bits));
    }
    if magic == 0xfeed_face || magic == 0xfeed_facf {
        let cpu = u32::from_le_bytes([header[4], header[5], header[6], header[7]]);
        return Some(made(MACHO, cpu, 0));
    }
    // A COFF object starts with its machine, and has no magic number: only
    // the machines of the table count. A big object (/bigobj, -mbig-obj) or
    // an object of MSVC's link-time code generation starts 0, 0xffff and has
    // the machine after its version.
    let mut machine = u16::from_le_bytes([header[0], header[1]]);
    if machine == 0 && header[2] == 0xff && header[3] == 0xff {
        machine = u16::from_le_bytes([header[6], header[7]]);
    }
    if machine == 0 {
        return None;
    }
    for arch in &ARCHES {
        if arch.coff == machine {
            return Some(made(COFF, machine as u32, 0));
        }
    }
    None
}

fn made(format: u8, machine: u32, bits: u8) -> Made {
    Made {
        format,
        machine,
        bits,
    }
}

/// What the host takes: its format and processor, or `None` for a host
/// this check does not know.
pub fn host(triple: &str) -> Option<Made> {
    let (format, arch) = match (format_of(triple), arch_of(triple)) {
        (Some(format), Some(arch)) => (format, &ARCHES[arch]),
        _ => return None,
    };
    let (machine, bits) = match format {
        ELF => {
            // The 32-bit ABIs of 64-bit processors: x32, ILP32, n32.
            let short =
                triple.ends_with("x32") || triple.ends_with("_ilp32") || triple.ends_with("abin32");
            (arch.elf as u32, if short { 32 } else { arch.bits })
        }
        COFF => (arch.coff as u32, 0),
        _ => (arch.macho, 0),
    };
    if machine == 0 {
        return None;
    }
    Some(made(format, machine, bits))
}

/// Whether an object that says `made` links on a host that takes `host`.
pub fn fits(made: &Made, host: &Made) -> bool {
    made.format == host.format && made.machine == host.machine && made.bits == host.bits
}

/// "a 64-bit ELF object for AArch64", for people.
pub fn describe(made: &Made) -> String {
    let mut text = String::from(match made.format {
        ELF => {
            if made.bits == 64 {
                "a 64-bit ELF object for "
            } else {
                "a 32-bit ELF object for "
            }
        }
        COFF => "a COFF object for ",
        _ => "a Mach-O object for ",
    });
    // The processor of that number and width; of that number alone for the
    // 32-bit ABIs of 64-bit processors (x32).
    let mut name = "an unknown processor";
    let mut found = false;
    for arch in &ARCHES {
        let machine = match made.format {
            ELF => arch.elf as u32,
            COFF => arch.coff as u32,
            _ => arch.macho,
        };
        if machine == made.machine {
            if made.format != ELF || arch.bits == made.bits {
                name = arch.name;
                break;
            }
            if !found {
                name = arch.name;
                found = true;
            }
        }
    }
    text.push_str(name);
    text
}

/// The object at `path`, read as far as its header, unless it fits the
/// host `triple`: then what it was made for, and what the host takes. An
/// object that cannot be read, or a host not known here, passes.
pub fn foreign(triple: &str, path: &str) -> Option<(Made, Made)> {
    let host = match host(triple) {
        Some(host) => host,
        None => return None,
    };
    let mut header = [0u8; HEADER];
    let got = match File::open(path) {
        Ok(mut file) => match file.read(&mut header) {
            Ok(got) => got,
            Err(_) => return None,
        },
        Err(_) => return None,
    };
    let made = match read(&header[..got]) {
        Some(made) => made,
        None => return None,
    };
    if fits(&made, &host) {
        return None;
    }
    Some((made, host))
}

/// The message that ends the build when one of `objects`, made by the
/// compiler `cxx` (its words) named by the variable `named_by` ("" when
/// found on PATH), is for another platform than the host `triple`'s.
pub fn check(triple: &str, cxx: &[&str], named_by: &str, objects: &[&str]) -> Option<String> {
    for object in objects {
        if let Some((made, wanted)) = foreign(triple, object) {
            return Some(message(triple, cxx, named_by, object, &made, &wanted));
        }
    }
    None
}

/// The end of the build when the compiler `cxx` (its words), named by the
/// variable `named_by` ("" when found on PATH), made `object` for another
/// platform than the host's. Pieces pushed one by one rather than a
/// `format!`, which costs the build script's compile more.
pub fn message(
    triple: &str,
    cxx: &[&str],
    named_by: &str,
    object: &str,
    made: &Made,
    wanted: &Made,
) -> String {
    let mut text = String::from("the C++ compiler `");
    let mut space = "";
    for word in cxx {
        text.push_str(space);
        text.push_str(word);
        space = " ";
    }
    let by_cxx = named_by.is_empty() || named_by == "CXX";
    let pieces = [
        if named_by.is_empty() {
            "` (found on PATH"
        } else {
            "` (named by "
        },
        named_by,
        ") makes code for another platform: it made ",
        &describe(made),
        " (",
        object,
        "), where this host, ",
        triple,
        ", needs ",
        &describe(wanted),
        ".\ntoolgate runs inside the Rust compiler, so its C++ library is built for the host \
         even when the crate is cross-compiled: ",
        if by_cxx {
            "name a C++ compiler for this host in HOST_CXX or CXX_"
        } else {
            "make "
        },
        if by_cxx { triple } else { named_by },
        if by_cxx {
            " (such as HOST_CXX=c++); CXX can stay the target's compiler."
        } else {
            " name a C++ compiler for this host."
        },
    ];
    for piece in &pieces {
        text.push_str(piece);
    }
    text
}
