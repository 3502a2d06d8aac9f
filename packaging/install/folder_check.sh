# folder_problem DIR: why someone other than root and the user running this could change what the
# folder DIR holds, on one line (status 0); nothing, and status 1, where nobody else could. Each
# folder on DIR's real path, from DIR up to /, must be owned by root or this user, and none may be
# writable by another: not by its group, unless every member of that group is root or this user
# (a user's private group under umask 002); not by others, unless it is a folder above DIR with
# the sticky bit, as /tmp is, where nobody can move another's entry; nor through an access ACL
# that names another user or a group of others. POSIX sh, with stat -c (GNU's or busybox's); an
# ACL is read with getfacl (Debian's acl), and an entry that has one is refused without it.
folder_problem() {
  _fp_me=$(id -u) || return 0
  _fp_at=$(CDPATH='' cd -- "$1" 2>/dev/null && pwd -P) || {
    echo "$1 is not a folder that can be entered"
    return 0
  }
  _fp_sticky_ok=
  while :; do
    _fp_entry_problem "$_fp_at" "$_fp_sticky_ok" && return 0
    [ "$_fp_at" = / ] && return 1
    _fp_at=$(dirname -- "$_fp_at")
    _fp_sticky_ok=1
  done
}

# file_problem FILE: the same for the file FILE, which must be a plain file (not a link), and for
# the folder that holds it.
file_problem() {
  _fp_me=$(id -u) || return 0
  if [ -L "$1" ] || [ ! -f "$1" ]; then
    echo "$1 is not a plain file"
    return 0
  fi
  _fp_entry_problem "$1" "" && return 0
  folder_problem "$(dirname -- "$1")"
}

# Why someone else could change the entry PATH, as above (status 0); status 1 where nobody could.
# STICKY_OK, where not empty: others may write it where it has the sticky bit.
_fp_entry_problem() {
  _fp_facts=$(stat -c '%u %g %a' -- "$1") || {
    echo "cannot read $1"
    return 0
  }
  _fp_owner=${_fp_facts%% *}
  _fp_group=${_fp_facts#* }
  _fp_group=${_fp_group%% *}
  _fp_mode=${_fp_facts##* }
  if [ "$_fp_owner" != 0 ] && [ "$_fp_owner" != "$_fp_me" ]; then
    echo "$1 is owned by uid $_fp_owner"
    return 0
  fi
  if [ $((0$_fp_mode & 02)) != 0 ] && { [ -z "$2" ] || [ $((0$_fp_mode & 01000)) = 0 ]; }; then
    echo "$1 is writable by others"
    return 0
  fi
  case $(ls -ld -- "$1") in
    ??????????+*)
      _fp_problem=$(_fp_acl_problem "$1" "$_fp_group")
      if [ -n "$_fp_problem" ]; then
        echo "$_fp_problem"
        return 0
      fi
      ;;
    *)
      if [ $((0$_fp_mode & 020)) != 0 ] && ! _fp_group_trusted "$_fp_group"; then
        echo "$1 is writable by group $_fp_group, whose members are not only root and uid $_fp_me"
        return 0
      fi
      ;;
  esac
  return 1
}

# Whether every member of the group GID, by the group database and by the users whose own group it
# is, is root or this user.
_fp_group_trusted() {
  _fp_entry=$(getent group "$1") || return 1
  for _fp_name in $(echo "${_fp_entry##*:}" | tr ',' ' '); do
    _fp_uid=$(id -u -- "$_fp_name" 2>/dev/null) || return 1
    [ "$_fp_uid" = 0 ] || [ "$_fp_uid" = "$_fp_me" ] || return 1
  done
  ! getent passwd | awk -F: -v gid="$1" -v me="$_fp_me" \
    '$4 == gid && $3 != 0 && $3 != me { found = 1 } END { exit !found }'
}

# The access ACL's entries of PATH, whose group is GID, that let another write: the first, said.
_fp_acl_problem() {
  if ! command -v getfacl >/dev/null 2>&1; then
    echo "$1 has an access ACL, which cannot be read here (Debian: acl)"
    return
  fi
  getfacl --absolute-names --omit-header --numeric -- "$1" 2>/dev/null | awk -F: \
    -v path="$1" -v group="$2" -v me="$_fp_me" '
      $1 == "mask" { mask = $3 }
      $1 == "user" && $2 != "" && $2 != 0 && $2 != me && $3 ~ /w/ { user[$2] = 1 }
      $1 == "group" && $3 ~ /w/ { groups[$2 == "" ? group : $2] = 1 }
      END {
        if (mask != "" && mask !~ /w/) exit
        for (u in user) { print path " lets uid " u " write, through its ACL"; exit }
        for (g in groups) print "group " g
      }' | while IFS= read -r _fp_line; do
    case $_fp_line in
      "group "*)
        _fp_gid=${_fp_line#group }
        _fp_group_trusted "$_fp_gid" ||
          echo "$1 lets group $_fp_gid write, whose members are not only root and uid $_fp_me"
        ;;
      *) echo "$_fp_line" ;;
    esac
  done | head -n 1
}
