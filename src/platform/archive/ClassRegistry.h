#pragma once
// The allow-list of archived classes.
//
// The reader instantiates only classes registered here, chosen by the exact
// "$classname" string; the writer takes each class's "$classes" chain from here
// (and refuses to write an unregistered class). The names are part of the file
// format: use the model's class names, spelled exactly, never C++ type names.
//
//   umbrix::archive::registerClass("QBCropDescription", {"QBCropDescription", "NSObject"},
//       [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> { ... });
//
// The factory reads the keys through the decoder and returns the new object, or
// nullptr (optionally after coder.fail("why")) to refuse it.
//
// Registering is idempotent (a second registration of a name replaces the
// first). Libraries register from a function their users call before decoding
// (for example QBCropDescription::registerArchiveClass()); registering only from
// static initialisers is not enough, because objects of a static library that
// nothing references are not linked.
//
// The foundation containers (NSArray, NSMutableArray, NSDictionary,
// NSMutableDictionary, NSValue, NSMutableString, NSMutableData) are built into
// the codec and need no registration.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace umbrix::archive {

class Archivable;
class Decoder;

using ClassFactory = std::function<std::shared_ptr<Archivable>(Decoder&)>;

struct ClassInfo {
    std::string name;
    std::vector<std::string> classes;  // "$classes", starting with name, ending with "NSObject"
    ClassFactory factory;
};

class ClassRegistry {
public:
    static ClassRegistry& shared();

    // classesChain: the class and its ancestors, most derived first. The name is
    // prepended when missing and "NSObject" appended when missing.
    void registerClass(const std::string& name, std::vector<std::string> classesChain, ClassFactory factory);
    std::optional<ClassInfo> find(const std::string& name) const;
    bool contains(const std::string& name) const;
    std::vector<std::string> registeredNames() const;

private:
    ClassRegistry() = default;
    struct Impl;
    Impl& impl() const;
};

inline void registerClass(const std::string& name, std::vector<std::string> classesChain, ClassFactory factory) {
    ClassRegistry::shared().registerClass(name, std::move(classesChain), std::move(factory));
}

// Registers for the life of the program from a static initialiser (see the note above).
struct ClassRegistrar {
    ClassRegistrar(const std::string& name, std::vector<std::string> classesChain, ClassFactory factory) {
        registerClass(name, std::move(classesChain), std::move(factory));
    }
};

}  // namespace umbrix::archive
