# The sample book for runs of the programs by another user: sourced like
# sample_book.sh (BOOK_DIRMILL and BOOK_GENRELEASE set) by a script run as
# root. Gives what sample_book.sh gives with $tmp readable by all, $user
# (the uid he runs as), $bound (the seconds one of his runs may take),
# poll SECONDS COMMAND..., and
#   user_programs PROGRAM...  copies of the programs in $tmp/bin, where he
#                             may run them (a checkout may lie where he may
#                             not go), and the release and the book
#                             readable by all
source "$(dirname "${BASH_SOURCE[0]}")/sample_book.sh"
source "$(dirname "${BASH_SOURCE[0]}")/poll.sh"
chmod 755 "$tmp"
user=65534
bound=120
user_programs() {
  mkdir -p "$tmp/bin" && cp "$@" "$tmp/bin/" && chmod -R a+rX "$tmp/bin" "$tmp/rel" "$db"
}
