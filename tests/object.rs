// The build's check that its objects are for the host: the first bytes of
// real objects, each made by the compiler named beside it from a one-line
// C++ file, against the hosts that may or may not load them.

#[path = "../build/object.rs"]
mod object;

#[rustfmt::skip]
const OBJECTS: &[(&str, &[u8])] = &[
    ("g++", &[0x7f, 0x45, 0x4c, 0x46, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3e, 0x00]),
    ("clang++ -m32", &[0x7f, 0x45, 0x4c, 0x46, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00]),
    ("aarch64-linux-gnu-g++", &[0x7f, 0x45, 0x4c, 0x46, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xb7, 0x00]),
    ("s390x-linux-gnu-g++", &[0x7f, 0x45, 0x4c, 0x46, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x16]),
    ("clang++ --target=riscv64-linux-gnu", &[0x7f, 0x45, 0x4c, 0x46, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xf3, 0x00]),
    ("clang++ --target=riscv32-linux-gnu", &[0x7f, 0x45, 0x4c, 0x46, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xf3, 0x00]),
    ("x86_64-w64-mingw32-g++", &[0x64, 0x86, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00]),
    ("x86_64-w64-mingw32-g++ -Wa,-mbig-obj", &[0x00, 0x00, 0xff, 0xff, 0x02, 0x00, 0x64, 0x86, 0x00, 0x00, 0x00, 0x00, 0xc7, 0xa1, 0xba, 0xd1, 0xee, 0xba, 0xa9, 0x4b]),
    ("clang-cl --target=x86_64-pc-windows-msvc", &[0x64, 0x86, 0x05, 0x00, 0x88, 0xcf, 0x28, 0x6b, 0x12, 0x01, 0x00, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00]),
    ("clang++ --target=aarch64-pc-windows-msvc", &[0x64, 0xaa, 0x04, 0x00, 0x84, 0xcf, 0x28, 0x6b, 0xbc, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00]),
    ("clang++ --target=i686-pc-windows-msvc", &[0x4c, 0x01, 0x04, 0x00, 0x84, 0xcf, 0x28, 0x6b, 0xbe, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00]),
    ("clang++ --target=arm64-apple-macos11", &[0xcf, 0xfa, 0xed, 0xfe, 0x0c, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00]),
    ("clang++ --target=x86_64-apple-macos10.12", &[0xcf, 0xfa, 0xed, 0xfe, 0x07, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00]),
];

fn header(compiler: &str) -> &'static [u8] {
    for (name, header) in OBJECTS {
        if *name == compiler {
            return header;
        }
    }
    panic!("no object made by {}", compiler)
}

fn made_by(compiler: &str) -> String {
    match object::read(header(compiler)) {
        Some(made) => object::describe(&made),
        None => String::from("nothing known"),
    }
}

#[test]
fn reads_what_each_compiler_made() {
    let cases = [
        ("g++", "a 64-bit ELF object for x86-64"),
        ("clang++ -m32", "a 32-bit ELF object for 32-bit x86"),
        ("aarch64-linux-gnu-g++", "a 64-bit ELF object for AArch64"),
        // Big-endian: the machine is read in the object's own byte order.
        ("s390x-linux-gnu-g++", "a 64-bit ELF object for s390x"),
        // One machine number for both widths: the class tells them apart.
        (
            "clang++ --target=riscv64-linux-gnu",
            "a 64-bit ELF object for 64-bit RISC-V",
        ),
        (
            "clang++ --target=riscv32-linux-gnu",
            "a 32-bit ELF object for 32-bit RISC-V",
        ),
        ("x86_64-w64-mingw32-g++", "a COFF object for x86-64"),
        (
            "x86_64-w64-mingw32-g++ -Wa,-mbig-obj",
            "a COFF object for x86-64",
        ),
        (
            "clang-cl --target=x86_64-pc-windows-msvc",
            "a COFF object for x86-64",
        ),
        (
            "clang++ --target=aarch64-pc-windows-msvc",
            "a COFF object for AArch64",
        ),
        (
            "clang++ --target=i686-pc-windows-msvc",
            "a COFF object for 32-bit x86",
        ),
        (
            "clang++ --target=arm64-apple-macos11",
            "a Mach-O object for AArch64",
        ),
        (
            "clang++ --target=x86_64-apple-macos10.12",
            "a Mach-O object for x86-64",
        ),
    ];
    for (compiler, want) in cases {
        assert_eq!(made_by(compiler), want, "{}", compiler);
    }
}

#[test]
fn passes_what_it_cannot_read() {
    #[rustfmt::skip]
    let headers: &[(&str, &[u8])] = &[
        ("LLVM bitcode (clang++ -flto)", &[0x42, 0x43, 0xc0, 0xde, 0x35, 0x14, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x62, 0x0c, 0x30, 0x24, 0x4a, 0x59, 0xbe, 0x66]),
        ("a fat Mach-O of two", &[0xca, 0xfe, 0xba, 0xbe, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03]),
        ("an ELF cut short", &[0x7f, 0x45, 0x4c, 0x46, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00]),
        ("an ELF of no known class", &[0x7f, 0x45, 0x4c, 0x46, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3e, 0x00]),
        ("a COFF machine not in the table", &[0x66, 0x02, 0x04, 0x00, 0x84, 0xcf, 0x28, 0x6b]),
        ("a big object of no machine", &[0x00, 0x00, 0xff, 0xff, 0x02, 0x00, 0x00, 0x00]),
        ("text", b"not an object at all"),
        ("nothing", &[]),
    ];
    for (what, header) in headers {
        assert!(object::read(header).is_none(), "{}", what);
    }
}

#[test]
fn knows_what_each_host_needs() {
    let cases = [
        ("x86_64-unknown-linux-gnu", "a 64-bit ELF object for x86-64"),
        (
            "x86_64-unknown-linux-musl",
            "a 64-bit ELF object for x86-64",
        ),
        (
            "x86_64-unknown-linux-gnux32",
            "a 32-bit ELF object for x86-64",
        ),
        ("x86_64-unknown-freebsd", "a 64-bit ELF object for x86-64"),
        (
            "i686-unknown-linux-gnu",
            "a 32-bit ELF object for 32-bit x86",
        ),
        (
            "aarch64-unknown-linux-gnu",
            "a 64-bit ELF object for AArch64",
        ),
        (
            "armv7-unknown-linux-gnueabihf",
            "a 32-bit ELF object for 32-bit Arm",
        ),
        ("s390x-unknown-linux-gnu", "a 64-bit ELF object for s390x"),
        (
            "powerpc64le-unknown-linux-gnu",
            "a 64-bit ELF object for 64-bit PowerPC",
        ),
        (
            "riscv64gc-unknown-linux-gnu",
            "a 64-bit ELF object for 64-bit RISC-V",
        ),
        (
            "loongarch64-unknown-linux-gnu",
            "a 64-bit ELF object for LoongArch64",
        ),
        ("x86_64-pc-windows-msvc", "a COFF object for x86-64"),
        ("x86_64-pc-windows-gnu", "a COFF object for x86-64"),
        ("i686-pc-windows-msvc", "a COFF object for 32-bit x86"),
        ("aarch64-pc-windows-msvc", "a COFF object for AArch64"),
        ("aarch64-apple-darwin", "a Mach-O object for AArch64"),
        ("x86_64-apple-darwin", "a Mach-O object for x86-64"),
        // Not known, so never checked.
        ("arm64ec-pc-windows-msvc", "-"),
        ("powerpc64-ibm-aix", "-"),
        ("wasm32-wasi", "-"),
        ("xtensa-esp32-espidf", "-"),
    ];
    for (triple, want) in cases {
        let got = match object::host(triple) {
            Some(host) => object::describe(&host),
            None => String::from("-"),
        };
        assert_eq!(got, want, "{}", triple);
    }
}

#[test]
fn fits_only_the_host_it_was_made_for() {
    let cases = [
        ("g++", "x86_64-unknown-linux-gnu", true),
        ("g++", "x86_64-unknown-linux-gnux32", false),
        ("g++", "x86_64-pc-windows-gnu", false),
        ("g++", "aarch64-unknown-linux-gnu", false),
        ("clang++ -m32", "i686-unknown-linux-gnu", true),
        ("clang++ -m32", "x86_64-unknown-linux-gnu", false),
        ("aarch64-linux-gnu-g++", "aarch64-unknown-linux-gnu", true),
        ("aarch64-linux-gnu-g++", "x86_64-unknown-linux-gnu", false),
        ("s390x-linux-gnu-g++", "s390x-unknown-linux-gnu", true),
        (
            "clang++ --target=riscv64-linux-gnu",
            "riscv64gc-unknown-linux-gnu",
            true,
        ),
        (
            "clang++ --target=riscv32-linux-gnu",
            "riscv64gc-unknown-linux-gnu",
            false,
        ),
        ("x86_64-w64-mingw32-g++", "x86_64-pc-windows-gnu", true),
        ("x86_64-w64-mingw32-g++", "x86_64-pc-windows-msvc", true),
        ("x86_64-w64-mingw32-g++", "x86_64-unknown-linux-gnu", false),
        (
            "x86_64-w64-mingw32-g++ -Wa,-mbig-obj",
            "x86_64-pc-windows-gnu",
            true,
        ),
        (
            "x86_64-w64-mingw32-g++ -Wa,-mbig-obj",
            "x86_64-unknown-linux-gnu",
            false,
        ),
        (
            "clang-cl --target=x86_64-pc-windows-msvc",
            "x86_64-pc-windows-msvc",
            true,
        ),
        (
            "clang-cl --target=x86_64-pc-windows-msvc",
            "aarch64-pc-windows-msvc",
            false,
        ),
        (
            "clang++ --target=aarch64-pc-windows-msvc",
            "aarch64-pc-windows-msvc",
            true,
        ),
        (
            "clang++ --target=i686-pc-windows-msvc",
            "i686-pc-windows-msvc",
            true,
        ),
        (
            "clang++ --target=arm64-apple-macos11",
            "aarch64-apple-darwin",
            true,
        ),
        (
            "clang++ --target=arm64-apple-macos11",
            "x86_64-apple-darwin",
            false,
        ),
        (
            "clang++ --target=arm64-apple-macos11",
            "aarch64-unknown-linux-gnu",
            false,
        ),
        (
            "clang++ --target=x86_64-apple-macos10.12",
            "x86_64-apple-darwin",
            true,
        ),
    ];
    for (compiler, triple, fits) in cases {
        let made = object::read(header(compiler)).unwrap();
        let host = object::host(triple).unwrap();
        assert_eq!(
            object::fits(&made, &host),
            fits,
            "{} on {}",
            compiler,
            triple
        );
    }
}

#[test]
fn tells_how_to_name_the_host_compiler() {
    let made = object::read(header("aarch64-linux-gnu-g++")).unwrap();
    let host = object::host("x86_64-unknown-linux-gnu").unwrap();
    let cases = [
        (
            "CXX",
            "name a C++ compiler for this host in HOST_CXX or CXX_x86_64-unknown-linux-gnu \
             (such as HOST_CXX=c++); CXX can stay the target's compiler.",
        ),
        (
            "",
            "name a C++ compiler for this host in HOST_CXX or CXX_x86_64-unknown-linux-gnu",
        ),
        (
            "HOST_CXX",
            "make HOST_CXX name a C++ compiler for this host.",
        ),
        (
            "CXX_x86_64_unknown_linux_gnu",
            "make CXX_x86_64_unknown_linux_gnu name a C++ compiler for this host.",
        ),
    ];
    for (named_by, advice) in cases {
        let message = object::message(
            "x86_64-unknown-linux-gnu",
            &["ccache", "aarch64-linux-gnu-g++"],
            named_by,
            "out/toolgate.o",
            &made,
            &host,
        );
        let named = if named_by.is_empty() {
            String::from("found on PATH")
        } else {
            format!("named by {}", named_by)
        };
        let head = format!(
            "the C++ compiler `ccache aarch64-linux-gnu-g++` ({}) makes code for another \
             platform: it made a 64-bit ELF object for AArch64 (out/toolgate.o), where this \
             host, x86_64-unknown-linux-gnu, needs a 64-bit ELF object for x86-64.\n",
            named
        );
        assert!(message.starts_with(&head), "{}", message);
        assert!(message.contains(advice), "{}", message);
    }
}

#[test]
fn checks_an_object_on_disk() {
    let dir = std::env::temp_dir().join(format!("toolgate-object-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let path = dir.join("toolgate.o");
    let mut bytes = header("aarch64-linux-gnu-g++").to_vec();
    bytes.resize(1 << 20, 0);
    std::fs::write(&path, &bytes).unwrap();
    let path = path.to_str().unwrap();
    let (made, host) = object::foreign("x86_64-unknown-linux-gnu", path).unwrap();
    assert_eq!(object::describe(&made), "a 64-bit ELF object for AArch64");
    assert_eq!(object::describe(&host), "a 64-bit ELF object for x86-64");
    assert!(object::foreign("aarch64-unknown-linux-gnu", path).is_none());
    // The first object for another platform ends the build, named.
    let host_object = dir.join("host.o");
    let mut bytes = header("g++").to_vec();
    bytes.resize(4096, 0);
    std::fs::write(&host_object, &bytes).unwrap();
    let host_object = host_object.to_str().unwrap();
    let triple = "x86_64-unknown-linux-gnu";
    let cxx = ["aarch64-linux-gnu-g++"];
    assert!(object::check(triple, &cxx, "CXX", &[host_object]).is_none());
    let message = object::check(triple, &cxx, "CXX", &[host_object, path]).unwrap();
    assert!(
        message.contains(&format!("for AArch64 ({})", path)),
        "{}",
        message
    );
    // Gone, or a host that is not known: the build goes on.
    assert!(object::foreign("x86_64-unknown-linux-gnu", "/no/such/object.o").is_none());
    assert!(object::foreign("powerpc64-ibm-aix", path).is_none());
    std::fs::remove_dir_all(&dir).unwrap();
}
