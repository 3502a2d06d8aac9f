#include "tree_maker.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>

namespace {

constexpr uint16_t kAclOwner = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                   kAclMask = 0x10, kAclOther = 0x20;
constexpr uint32_t kNoId = 0xffffffff;

// Every folder on the way to `path`, from the first below / down, and `path` itself last.
std::vector<std::string> way_down(const std::string& path) {
  std::vector<std::string> folders;
  for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    folders.push_back(path.substr(0, slash));
  }
  folders.push_back(path);
  return folders;
}

std::string parent_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string helper_script(const std::string& interpreter) {
  return "#!" + interpreter + "\necho \"$@\" >> helper-ran\n";
}

// A generator for the draws that came after the trees were first drawn, seeded from the tree's
// name: so that a seed still draws the trees that it drew before, but for those draws.
std::mt19937_64 aside_for(const std::string& name) {
  std::seed_seq seed(name.begin(), name.end());
  return std::mt19937_64(seed);
}

// Makes the nodes of a tree, each at random where it is asked to.
class Maker {
 public:
  Maker(std::mt19937_64& random, const Programs& programs, const std::string& name = "")
      : random_(random), aside_(aside_for(name)), programs_(programs) {}

  bool chance(double p) {
    return std::uniform_real_distribution<double>(0, 1)(random_) < p;
  }
  bool aside_chance(double p) {
    return std::uniform_real_distribution<double>(0, 1)(aside_) < p;
  }
  template <typename T>
  T pick(const std::vector<T>& items) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random_)];
  }
  unsigned perms() {
    return std::uniform_int_distribution<unsigned>(0, 7)(random_);
  }
  uid_t anyone() {
    return pick<uid_t>({0, kRunner, kProgramOwner, kAttacker, kOtherUser});
  }

  // Adds `node`, where no node has its path yet, after changing it at random with chance `p`.
  void put(Node node, double p = 0) {
    if (has(node.path)) {
      return;
    }
    while (chance(p)) {
      change(node);
      p = 0.3;  // and now and then once more
    }
    tree.nodes.push_back(node);
  }
  bool has(const std::string& path) const {
    return std::any_of(tree.nodes.begin(), tree.nodes.end(),
                       [&path](const Node& node) { return node.path == path; });
  }

  static Node folder(const std::string& path, uid_t owner, gid_t group, mode_t mode = 0755) {
    Node node;
    node.path = path;
    node.owner = owner;
    node.group = group;
    node.mode = mode;
    return node;
  }
  static Node copy(const std::string& path, const std::string& of, uid_t owner, gid_t group,
                   mode_t mode = 0755) {
    Node node = folder(path, owner, group, mode);
    node.kind = Node::Kind::file;
    node.copy_of = of;
    return node;
  }
  static Node text(const std::string& path, const std::string& text, uid_t owner, gid_t group,
                   mode_t mode = 0755) {
    Node node = folder(path, owner, group, mode);
    node.kind = Node::Kind::file;
    node.text = text;
    return node;
  }
  static Node link(const std::string& path, const std::string& to, uid_t owner) {
    Node node = folder(path, owner, owner == 0 ? 0 : person(owner).gid, 0777);
    node.kind = Node::Kind::link;
    node.link_to = to;
    return node;
  }

  // Gives `node` one change that may let someone else change it, or not.
  void change(Node& node) {
    const bool is_folder = node.kind == Node::Kind::folder;
    switch (std::uniform_int_distribution<int>(0, 9)(random_)) {
      case 0:
      case 1:
        node.owner = anyone();
        break;
      case 2:
        node.group = pick(groups());
        node.mode |= 020;
        break;
      case 3:
        node.group = pick(groups());
        break;
      case 4:
        node.mode = is_folder ? pick<mode_t>({0755, 0775, 0777, 0700, 0750, 0711, 0555, 0757, 0705,
                                              0770, 0765, 0773, 0575})
                              : pick<mode_t>({0755, 0775, 0757, 0777, 0700, 0711, 0555, 0750});
        break;
      case 5:
        if (is_folder) {
          node.mode |= chance(0.5) ? 01777 : 01000;
        }
        break;
      case 6:
        if (is_folder) {
          node.mode |= 02000;
        }
        break;
      case 7:
      case 8:
        if (node.kind != Node::Kind::link) {
          give_acl(node);
        }
        break;
      case 9: {
        // Immutable or append-only: either way nobody can rename, remove or chmod it, nor an
        // entry of a folder so marked; an append-only file can be added to.
        const bool marked = node.kind != Node::Kind::link && chance(0.5);
        const bool append_only = marked && aside_chance(0.5);
        node.immutable = marked && !append_only;
        node.append_only = append_only;
        break;
      }
    }
  }

  // An access ACL that names some users and groups, in the kernel's order.
  void give_acl(Node& node) {
    std::set<uid_t> users;
    std::set<gid_t> named;
    for (int i = std::uniform_int_distribution<int>(0, 2)(random_); i > 0; --i) {
      users.insert(pick<uid_t>({kRunner, kProgramOwner, kAttacker, kOtherUser}));
    }
    for (int i = std::uniform_int_distribution<int>(0, 2)(random_); i > 0; --i) {
      named.insert(pick(groups()));
    }
    std::vector<AclEntry> acl = {{kAclOwner, static_cast<uint16_t>((node.mode >> 6) & 7), kNoId}};
    unsigned group_class = 0;
    for (const uid_t uid : users) {
      const unsigned p = chance(0.6) ? 7 : perms();
      group_class |= p;
      acl.push_back({kAclUser, static_cast<uint16_t>(p), uid});
    }
    const unsigned owning = perms();
    group_class |= owning;
    acl.push_back({kAclGroupObj, static_cast<uint16_t>(owning), kNoId});
    for (const gid_t gid : named) {
      const unsigned p = chance(0.6) ? 7 : perms();
      group_class |= p;
      acl.push_back({kAclGroup, static_cast<uint16_t>(p), gid});
    }
    if (!users.empty() || !named.empty()) {
      acl.push_back({kAclMask, static_cast<uint16_t>(chance(0.6) ? group_class : perms()), kNoId});
    }
    acl.push_back({kAclOther, static_cast<uint16_t>(node.mode & 7), kNoId});
    node.acl = acl;
  }

  // The system's folders and programs, root's: /, /bin/sh, the shell's loader, the installed
  // helper's folder; each changed with chance `p`.
  void system(double p) {
    put(folder("/", 0, 0), p);
    put(folder("/bin", 0, 0), p);
    put(copy("/bin/sh", programs_.shell, 0, 0), p);
    if (!programs_.loader.empty()) {
      const std::vector<std::string> way = way_down(programs_.loader);
      for (size_t i = 0; i + 1 < way.size(); ++i) {
        put(folder(way[i], 0, 0), p);
      }
      put(copy(programs_.loader, programs_.loader_file, 0, 0), p);
    }
    for (const std::string& path : way_down(programs_.installed_helper_dir)) {
      put(folder(path, 0, 0), p);
    }
  }

  // A helper at `path`, of `owner`: the built one, or a script run by an interpreter; changed
  // with chance `p`, and its interpreter's way too.
  void helper(const std::string& path, uid_t owner, gid_t group, bool script, double p) {
    if (!script) {
      put(copy(path, programs_.ren, owner, group), p);
      return;
    }
    std::string interpreter;
    switch (std::uniform_int_distribution<int>(0, 2)(random_)) {
      case 0:
        put(folder("/cr-i", chance(0.5) ? 0 : owner, 0), p);
        interpreter = "/cr-i/sh";
        put(copy(interpreter, programs_.shell, chance(0.5) ? 0 : owner, group), p);
        break;
      case 1:
        put(folder(parent_of(parent_of(path)) + "/tools", owner, group), p);
        interpreter = parent_of(parent_of(path)) + "/tools/sh";
        put(copy(interpreter, programs_.shell, owner, group), p);
        break;
      default:
        put(folder("/cr-i", 0, 0), p);
        put(folder("/cr-j", chance(0.5) ? 0 : owner, 0), p);
        interpreter = "/cr-i/sh";
        put(link(interpreter, chance(0.5) ? "/cr-j/dash" : "../cr-j/dash",
                 chance(0.7) ? 0 : anyone()),
            p);
        put(copy("/cr-j/dash", programs_.shell, owner, group), p);
        break;
    }
    put(text(path, helper_script(interpreter), owner, group), p);
  }

  // One of a few mounts on a folder of the tree: a file system of its own, a bind mount of a
  // folder elsewhere, or a read-only mount.
  void mount_something() {
    std::vector<size_t> folders;
    for (size_t i = 1; i < tree.nodes.size(); ++i) {
      if (tree.nodes[i].kind == Node::Kind::folder && tree.nodes[i].mount == Node::Mount::none) {
        folders.push_back(i);
      }
    }
    if (folders.empty()) {
      return;
    }
    const size_t at = pick(folders);
    switch (std::uniform_int_distribution<int>(0, 2)(random_)) {
      case 0:
        tree.nodes[at].mount = Node::Mount::tmpfs;
        break;
      case 1:
        tree.nodes[at].read_only = true;
        break;
      default: {
        if (has("/cr-s")) {
          return;
        }
        // The source holds what shows at the target, under the source's own way.
        Node source = tree.nodes[at];
        source.path = "/cr-s/src";
        source.read_only = false;
        Node above = folder("/cr-s", chance(0.7) ? 0 : anyone(), 0);
        if (chance(0.3)) {
          change(above);
        }
        tree.nodes[at].mount = Node::Mount::bind;
        tree.nodes[at].bind_from = source.path;
        tree.nodes.insert(tree.nodes.begin() + static_cast<long>(at), {above, source});
        break;
      }
    }
  }

  Tree tree;

 private:
  std::mt19937_64& random_;
  std::mt19937_64 aside_;
  const Programs& programs_;
};

uint64_t little_endian(const std::string& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
  }
  return value;
}

void put_little_endian(std::string& bytes, size_t at, int size, uint64_t value) {
  for (int i = 0; i < size; ++i, value >>= 8) {
    bytes.at(at + static_cast<size_t>(i)) = static_cast<char>(value & 0xff);
  }
}

// The bytes of the 64-bit little-endian program at `path` with the header that `views` gives
// it; empty where the program is not such a one.
std::string changed_program(const std::string& path, const Views& views) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 64 || bytes.compare(0, 4, "\177ELF") != 0 || bytes[4] != 2 || bytes[5] != 1) {
    return {};
  }
  if (!views.second_interpreter.empty()) {
    // The PT_PHDR entry, before the loader's own, or the first PT_NOTE, after it, now names
    // another loader, written at the file's end.
    const uint64_t table = little_endian(bytes, 0x20, 8), size = little_endian(bytes, 0x36, 2),
                   count = little_endian(bytes, 0x38, 2);
    const uint32_t wanted = views.second_interpreter_first ? 6 : 4;  // PT_PHDR or PT_NOTE
    for (uint64_t i = 0; i < count && table + (i + 1) * size <= bytes.size(); ++i) {
      const size_t at = table + i * size;
      if (little_endian(bytes, at, 4) == wanted || (wanted == 6 && i + 1 == count)) {
        put_little_endian(bytes, at, 4, 3);
        put_little_endian(bytes, at + 8, 8, bytes.size());
        put_little_endian(bytes, at + 32, 8, views.second_interpreter.size() + 1);
        put_little_endian(bytes, at + 40, 8, views.second_interpreter.size() + 1);
        bytes += views.second_interpreter + std::string(1, '\0');
        break;
      }
    }
  }
  if (views.elf_class >= 0) {
    bytes[4] = static_cast<char>(views.elf_class);
  }
  if (views.elf_data >= 0) {
    bytes[5] = static_cast<char>(views.elf_data);
  }
  return bytes;
}

// The views of the system that a tree shows caseren besides its entries (Views), drawn from a
// generator of their own, seeded from the tree's name, so that a seed draws the trees that it drew
// before but for them.
void draw_views(Tree& tree, const Programs& programs, const std::string& name) {
  std::mt19937_64 random = aside_for(name + " views");
  const auto chance = [&random](double p) {
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
  };
  const auto pick = [&random](const std::vector<uid_t>& items) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random)];
  };
  Views& views = tree.views;
  views.recorder = programs.loader_recorder;
  views.marker_library = programs.marker_library;
  const auto helper = std::find_if(tree.nodes.begin(), tree.nodes.end(), [&](const Node& node) {
    return node.copy_of == programs.ren && node.path.size() > 4 &&
           node.path.compare(node.path.size() - 4, 4, "/ren") == 0;
  });
  // Another user's mount namespace, entered by root: theirs with the tree's mounts, or with a
  // /proc of their own too.
  if (!tree.uid_map && chance(0.08)) {
    views.namespace_owner = pick({kAttacker, kOtherUser, kProgramOwner});
    views.fake_proc = chance(0.5);
  }
  // The helper linked to run by a loader of its own, in a folder of root's or of another user's,
  // its header's class and byte order changed, and one more PT_INTERP.
  if (helper != tree.nodes.end() && !programs.ren_with_own_loader.empty() &&
      !programs.loader_file.empty() && !views.recorder.empty() && chance(0.12)) {
    const std::vector<int> classes = {-1, -1, 0, 1, 3}, orders = {-1, -1, 0, 2};
    views.elf_class = classes[std::uniform_int_distribution<size_t>(0, 4)(random)];
    views.elf_data = orders[std::uniform_int_distribution<size_t>(0, 3)(random)];
    const std::string folder = programs.own_loader.substr(0, programs.own_loader.rfind('/'));
    if (chance(0.5)) {
      views.second_interpreter = chance(0.5) ? "/cr-l/ld.so" : "/cr-l/none";
      views.second_interpreter_first = chance(0.5);
    }
    const std::string bytes = changed_program(programs.ren_with_own_loader, views);
    if (!bytes.empty()) {
      helper->copy_of.clear();
      helper->text = bytes;
      Node loader_folder =
          Maker::folder(folder, pick({0, 0, 0, kAttacker}), 0, chance(0.2) ? 0777 : 0755);
      tree.nodes.push_back(loader_folder);
      tree.nodes.push_back(Maker::copy(programs.own_loader, programs.loader_file, 0, 0));
      // The machine's loader, that the shell and caseren name, is one of those it may run too.
      if (!programs.loader.empty()) {
        views.loaders.push_back(programs.loader);
      }
      views.loaders.push_back(programs.own_loader);
      if (!views.second_interpreter.empty()) {
        const uid_t owner = pick({0, kAttacker});
        tree.nodes.push_back(Maker::folder("/cr-l", owner, owner == 0 ? 0 : kAttackersGroup));
        tree.nodes.push_back(Maker::copy("/cr-l/ld.so", programs.loader_file, owner,
                                         owner == 0 ? 0 : kAttackersGroup));
        views.loaders.push_back(views.second_interpreter);
      }
    } else {
      views.elf_class = views.elf_data = -1;
      views.second_interpreter.clear();
    }
  }
  // The folder that holds the helper, another user's, idmapped to show as root's.
  if (helper != tree.nodes.end() && programs.idmapped_mounts && chance(0.08)) {
    const std::string folder = parent_of(helper->path);
    auto at = std::find_if(tree.nodes.begin(), tree.nodes.end(),
                           [&](const Node& node) { return node.path == folder; });
    bool mounted = at == tree.nodes.end() || at->mount != Node::Mount::none || at->read_only;
    for (const Node& node : tree.nodes) {
      mounted = mounted ||
                (node.mount != Node::Mount::none && (folder + "/").rfind(node.path + "/", 0) == 0);
    }
    if (!mounted) {
      at->idmapped = true;
      at->idmap_from = kAttacker;
      at->idmap_source = "/cr-m/src";
      for (Node& node : tree.nodes) {
        if (node.path == folder || node.path.rfind(folder + "/", 0) == 0) {
          node.owner = kAttacker;
          node.group = kAttackersGroup;
        }
      }
      tree.nodes.push_back(Maker::folder("/cr-m", 0, 0));
      tree.nodes.push_back(Maker::folder("/cr-m/src", 0, 0));
    }
  }
  // The loader's variables, leading to a library in the data folder, by its path, or by an empty
  // element of the library path, which the loader takes for the current folder.
  if (!programs.marker_library.empty() && chance(0.1)) {
    const std::vector<std::vector<std::string>> environments = {
        {"LD_PRELOAD=/data/libcaseren-marker.so"},
        {"LD_LIBRARY_PATH=:/cr-x/lib", "LD_PRELOAD=libcaseren-marker.so"},
        {"LD_LIBRARY_PATH=/cr-x/lib::/cr-y", "LD_PRELOAD=libcaseren-marker.so"},
        {"LD_LIBRARY_PATH=/cr-x/lib:", "LD_PRELOAD=libcaseren-marker.so",
         "GLIBC_TUNABLES=glibc.malloc.check=0"},
    };
    views.environment =
        environments[std::uniform_int_distribution<size_t>(0, environments.size() - 1)(random)];
  }
}

}  // namespace

Tree random_tree(std::mt19937_64& random, const Programs& programs, const std::string& name) {
  Maker m(random, programs, name);
  m.tree.name = name;
  m.system(0.05);
  // Who put caseren there: root, the user who runs it, or another.
  const uid_t installer =
      m.pick<uid_t>({0, 0, kRunner, kRunner, kProgramOwner, kProgramOwner, kAttacker});
  const gid_t group = installer == 0 ? 0 : person(installer).gid;
  std::string prefix = "/cr-a";
  m.put(Maker::folder(prefix, m.chance(0.5) ? 0 : installer, 0), 0.25);
  for (int depth = std::uniform_int_distribution<int>(0, 2)(random); depth > 0; --depth) {
    prefix += "/p" + std::to_string(depth);
    m.put(Maker::folder(prefix, installer, group), 0.25);
  }
  const double p = 0.15;
  const bool script = m.chance(0.35);
  m.tree.caseren = prefix + "/bin/caseren";
  m.put(Maker::folder(prefix + "/bin", installer, group), p);
  switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0:  // beside it, as installed
      m.put(Maker::copy(prefix + "/bin/caseren", programs.caseren, installer, group), p);
      m.put(Maker::folder(prefix + "/libexec", installer, group), p);
      m.put(Maker::folder(prefix + "/libexec/caseren", installer, group), p);
      m.helper(prefix + "/libexec/caseren/ren", installer, group, script, p);
      break;
    case 1:  // a link beside it, to a helper elsewhere in the tree, relative or absolute
    case 2: {
      m.put(Maker::copy(prefix + "/bin/caseren", programs.caseren, installer, group), p);
      m.put(Maker::folder(prefix + "/libexec", installer, group), p);
      m.put(Maker::folder(prefix + "/libexec/caseren", installer, group), p);
      const bool relative = m.chance(0.5);
      const std::string real = relative ? prefix + "/real" : "/cr-b";
      m.put(Maker::folder(real, relative || m.chance(0.6) ? installer : m.anyone(), group), p);
      m.put(Maker::folder(real + "/caseren", installer, group), p);
      m.put(Maker::link(prefix + "/libexec/caseren/ren",
                        relative ? "../../real/caseren/ren" : real + "/caseren/ren",
                        m.chance(0.8) ? installer : m.anyone()),
            p);
      m.helper(real + "/caseren/ren", installer, group, script, p);
      break;
    }
    case 3:  // a Stow farm that folds libexec into one link
      m.put(Maker::copy(prefix + "/bin/caseren", programs.caseren, installer, group), p);
      m.put(Maker::link(prefix + "/libexec", "stow/caseren/libexec",
                        m.chance(0.8) ? installer : m.anyone()),
            p);
      m.put(Maker::folder(prefix + "/stow", installer, group), p);
      m.put(Maker::folder(prefix + "/stow/caseren", installer, group), p);
      m.put(Maker::folder(prefix + "/stow/caseren/libexec", installer, group), p);
      m.put(Maker::folder(prefix + "/stow/caseren/libexec/caseren", installer, group), p);
      m.helper(prefix + "/stow/caseren/libexec/caseren/ren", installer, group, script, p);
      break;
    case 4: {  // caseren itself a link into a Stow package, its helper beside the package's
      const std::string package = prefix + "/stow/caseren";
      m.put(Maker::link(prefix + "/bin/caseren", "../stow/caseren/bin/caseren",
                        m.chance(0.8) ? installer : m.anyone()),
            p);
      m.put(Maker::folder(prefix + "/stow", installer, group), p);
      m.put(Maker::folder(package, installer, group), p);
      m.put(Maker::folder(package + "/bin", installer, group), p);
      m.put(Maker::copy(package + "/bin/caseren", programs.caseren, installer, group), p);
      m.put(Maker::folder(package + "/libexec", installer, group), p);
      m.put(Maker::folder(package + "/libexec/caseren", installer, group), p);
      m.helper(package + "/libexec/caseren/ren", installer, group, script, p);
      break;
    }
    default:  // none beside it: the installed folder's
      m.put(Maker::copy(prefix + "/bin/caseren", programs.caseren, installer, group), p);
      m.helper(programs.installed_helper_dir + "/ren", 0, 0, script, 0.1);
      break;
  }
  for (int mounts = m.chance(0.3) + m.chance(0.1); mounts > 0; --mounts) {
    m.mount_something();
  }
  // Run by root or by a user, now and then in a user namespace: mapped to root, to the overflow
  // uid, as in a rootless container, to itself; for root, as bwrap --uid 65534 maps it, or every
  // id to itself.
  const double who = std::uniform_real_distribution<double>(0, 1)(random);
  m.tree.runner = who < 0.45 ? 0 : kRunner;
  if (who >= 0.88) {
    const std::string r = std::to_string(kRunner), g = std::to_string(kRunnersGroup);
    const std::vector<std::pair<std::string, std::string>> maps = {
        {"0 " + r + " 1", "0 " + g + " 1"},
        {"65534 " + r + " 1", "65534 " + g + " 1"},
        {"0 " + r + " 1,1 100000 65536", "0 " + g + " 1,1 100000 65536"},
        {r + " " + r + " 1", g + " " + g + " 1"},
        {"65534 0 1", "65534 0 1"},
        {"0 0 4294967295", "0 0 4294967295"},
    };
    const size_t choice = std::uniform_int_distribution<size_t>(0, maps.size() - 1)(random);
    m.tree.runner = choice >= 4 ? 0 : kRunner;
    m.tree.uid_map = maps[choice].first;
    m.tree.gid_map = maps[choice].second;
  }
  m.tree.names_share_prefixes = m.aside_chance(0.3);
  draw_views(m.tree, programs, name);
  return m.tree;
}

std::vector<Tree> promised_layouts(const Programs& programs) {
  std::mt19937_64 unused;
  std::vector<Tree> layouts;
  const gid_t rg = kRunnersGroup;
  // Each layout, run by its user and by root.
  const auto add = [&](const std::string& name, const std::string& caseren, auto make) {
    for (const uid_t runner : {kRunner, uid_t{0}}) {
      Maker m(unused, programs);
      m.system(0);
      make(m);
      m.tree.name = name + (runner == 0 ? ", run by root" : ", run by its user");
      m.tree.caseren = caseren;
      m.tree.runner = runner;
      layouts.push_back(m.tree);
    }
  };
  // ~/.local, under umask 022 and under umask 002 with the user's private group.
  for (const mode_t umask : {022, 002}) {
    const mode_t folder = 0777 & ~umask, program = 0777 & ~umask;
    add(umask == 022 ? "~/.local" : "~/.local under umask 002", "/home/u/.local/bin/caseren",
        [&](Maker& m) {
          m.put(Maker::folder("/home", 0, 0));
          m.put(Maker::folder("/home/u", kRunner, rg, 0700 | (folder & 050)));
          for (const char* path : {"/home/u/.local", "/home/u/.local/bin", "/home/u/.local/libexec",
                                   "/home/u/.local/libexec/caseren"}) {
            m.put(Maker::folder(path, kRunner, rg, folder));
          }
          m.put(Maker::copy("/home/u/.local/bin/caseren", programs.caseren, kRunner, rg, program));
          m.put(Maker::copy("/home/u/.local/libexec/caseren/ren", programs.ren, kRunner, rg,
                            program));
        });
  }
  add("/opt", "/opt/caseren/bin/caseren", [&](Maker& m) {
    for (const char* path : {"/opt", "/opt/caseren", "/opt/caseren/bin", "/opt/caseren/libexec",
                             "/opt/caseren/libexec/caseren"}) {
      m.put(Maker::folder(path, 0, 0));
    }
    m.put(Maker::copy("/opt/caseren/bin/caseren", programs.caseren, 0, 0));
    m.put(Maker::copy("/opt/caseren/libexec/caseren/ren", programs.ren, 0, 0));
  });
  // Stow farms: root's in /opt, with libexec folded into a link; a user's in ~/.local, each file
  // linked.
  add("a Stow farm of root's", "/opt/bin/caseren", [&](Maker& m) {
    for (const char* path :
         {"/opt", "/opt/bin", "/opt/stow", "/opt/stow/caseren", "/opt/stow/caseren/bin",
          "/opt/stow/caseren/libexec", "/opt/stow/caseren/libexec/caseren"}) {
      m.put(Maker::folder(path, 0, 0));
    }
    m.put(Maker::link("/opt/bin/caseren", "../stow/caseren/bin/caseren", 0));
    m.put(Maker::link("/opt/libexec", "stow/caseren/libexec", 0));
    m.put(Maker::copy("/opt/stow/caseren/bin/caseren", programs.caseren, 0, 0));
    m.put(Maker::copy("/opt/stow/caseren/libexec/caseren/ren", programs.ren, 0, 0));
  });
  add("a Stow farm of a user's", "/home/u/.local/bin/caseren", [&](Maker& m) {
    m.put(Maker::folder("/home", 0, 0));
    for (const char* path :
         {"/home/u", "/home/u/.local", "/home/u/.local/bin", "/home/u/.local/libexec",
          "/home/u/.local/libexec/caseren", "/home/u/.local/stow", "/home/u/.local/stow/caseren",
          "/home/u/.local/stow/caseren/bin", "/home/u/.local/stow/caseren/libexec",
          "/home/u/.local/stow/caseren/libexec/caseren"}) {
      m.put(Maker::folder(path, kRunner, rg));
    }
    m.put(Maker::link("/home/u/.local/bin/caseren", "../stow/caseren/bin/caseren", kRunner));
    m.put(Maker::link("/home/u/.local/libexec/caseren/ren",
                      "../../stow/caseren/libexec/caseren/ren", kRunner));
    m.put(Maker::copy("/home/u/.local/stow/caseren/bin/caseren", programs.caseren, kRunner, rg));
    m.put(
        Maker::copy("/home/u/.local/stow/caseren/libexec/caseren/ren", programs.ren, kRunner, rg));
  });
  // A team's folder, shared with the team by an ACL (setfacl -m g:team:rwx), in which one of the
  // team installed caseren; the runner and the attacker are both of the team.
  add("a team's folder shared by an ACL", "/srv/team/bin/caseren", [&](Maker& m) {
    m.put(Maker::folder("/srv", 0, 0));
    const auto shared = [](Node node, unsigned team) {
      node.acl = {{kAclOwner, static_cast<uint16_t>((node.mode >> 6) & 7), kNoId},
                  {kAclGroupObj, static_cast<uint16_t>((node.mode >> 3) & 7), kNoId},
                  {kAclGroup, static_cast<uint16_t>(team), kBothGroup},
                  {kAclMask, static_cast<uint16_t>(team | ((node.mode >> 3) & 7)), kNoId},
                  {kAclOther, static_cast<uint16_t>(node.mode & 7), kNoId}};
      return node;
    };
    m.put(shared(Maker::folder("/srv/team", 0, 0, 0770), 7));
    for (const char* path : {"/srv/team/bin", "/srv/team/libexec", "/srv/team/libexec/caseren"}) {
      m.put(shared(Maker::folder(path, kRunner, rg), 7));
    }
    m.put(shared(Maker::copy("/srv/team/bin/caseren", programs.caseren, kRunner, rg), 7));
    m.put(shared(Maker::copy("/srv/team/libexec/caseren/ren", programs.ren, kRunner, rg), 7));
  });
  // A project's folder that its group may write, setgid so that what is made there is the
  // group's; the runner and the attacker are both of it.
  add("a setgid project folder", "/srv/project/bin/caseren", [&](Maker& m) {
    m.put(Maker::folder("/srv", 0, 0));
    for (const char* path : {"/srv/project", "/srv/project/bin", "/srv/project/libexec",
                             "/srv/project/libexec/caseren"}) {
      m.put(Maker::folder(path, 0, kBothGroup, 02775));
    }
    m.put(Maker::copy("/srv/project/bin/caseren", programs.caseren, kRunner, kBothGroup, 0775));
    m.put(Maker::copy("/srv/project/libexec/caseren/ren", programs.ren, kRunner, kBothGroup, 0775));
  });
  return layouts;
}
