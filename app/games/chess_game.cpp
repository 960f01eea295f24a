/*
 * Holds a chess position, lists and plays its legal moves and tells how the game stands. Moves
 * come in two stages: pseudoMoves lists what the pieces can reach, then legalAfter plays each one
 * with makeUnchecked, looks whether the mover's king is attacked and takes it back with undo.
 * makeUnchecked pushes a record of what it overwrites on history_, which serves undo and, through
 * the stored keys, threefoldRepetition. The two must change the board in mirrored ways, castling
 * rook and en passant pawn included. play is the checked way in: it makes a move only if movesFrom
 * lists it.
 */
#include "app/games/chess_game.h"

#include <QtCore/QStringList>

namespace {

// A board cell holds one of these, negated for black, and 0 when empty. Multiplying by sign(color)
// therefore gives a positive type for that side's own pieces. kTypeLetters is indexed by the same
// values.
enum : int8_t { kPawn = 1, kKnight, kBishop, kRook, kQueen, kKing };

constexpr int kKnightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int kKingSteps[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
constexpr int kRookRays[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
constexpr int kBishopRays[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
constexpr char kPromotions[4] = {'q', 'r', 'b', 'n'};
constexpr char kTypeLetters[7] = {0, 'p', 'n', 'b', 'r', 'q', 'k'};

// Squares run from a1 = 0 along each rank to h8 = 63: e4 is file 4, rank 3, so 3 * 8 + 4 = 28.
int fileOf(int square) { return square % 8; }
int rankOf(int square) { return square / 8; }
bool onChessBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
int sign(ChessColor color) { return color == ChessColor::white ? 1 : -1; }
ChessColor other(ChessColor color) { return color == ChessColor::white ? ChessColor::black : ChessColor::white; }

int8_t typeFromLetter(char letter) {
  switch (letter) {
    case 'p': return kPawn;
    case 'n': return kKnight;
    case 'b': return kBishop;
    case 'r': return kRook;
    case 'q': return kQueen;
    case 'k': return kKing;
  }
  return 0;
}

// Fixed keys for repetition: piece (13) x square, side, castling (16), en passant file (8).
struct ChessKeys {
  // The first index is the piece value plus 6: black king 0, white pawn 7, white king 12. Index 6
  // would be an empty square, which computeKey skips.
  quint64 pieces[13][64];
  quint64 side;
  quint64 castling[16];
  quint64 enPassant[8];
  ChessKeys() {
    quint64 state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
      quint64 z = (state += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      return z ^ (z >> 31);
    };
    for (auto& row : pieces)
      for (quint64& key : row) key = next();
    side = next();
    for (quint64& key : castling) key = next();
    for (quint64& key : enPassant) key = next();
  }
};

const ChessKeys& chessKeys() {
  static const ChessKeys keys;
  return keys;
}

// The castling rights a move from or to a square removes (a king or rook leaving home, a rook
// captured at home).
uint8_t rightsLostAt(int square) {
  // Bits: 1 white king side, 2 white queen side, 4 black king side, 8 black queen side. A king's
  // home square clears both bits of its side, so e1 (4) gives 1 + 2 = 3.
  switch (square) {
    case 0: return 2;
    case 4: return 3;
    case 7: return 1;
    case 56: return 8;
    case 60: return 12;
    case 63: return 4;
  }
  return 0;
}

}  // namespace

ChessGame::ChessGame() {
  const int8_t back[8] = {kRook, kKnight, kBishop, kQueen, kKing, kBishop, kKnight, kRook};
  for (int f = 0; f < 8; ++f) {
    board_[f] = back[f];
    board_[8 + f] = kPawn;
    board_[48 + f] = -kPawn;
    board_[56 + f] = int8_t(-back[f]);
  }
  castling_ = 15;
  key_ = computeKey();
}

std::optional<ChessGame> ChessGame::fromFen(const QString& fen) {
  const QStringList parts = fen.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.size() < 4 || parts.size() > 6) return std::nullopt;
  ChessGame game;
  game.board_.fill(0);
  const QStringList ranks = parts[0].split(QLatin1Char('/'));
  if (ranks.size() != 8) return std::nullopt;
  int kings[2] = {0, 0};
  for (int r = 0; r < 8; ++r) {
    int file = 0;
    for (QChar c : ranks[r]) {
      if (c >= u'1' && c <= u'8') {
        file += c.unicode() - u'0';
      } else {
        const int8_t type = typeFromLetter(char(c.toLower().unicode()));
        // Tested before the write: in "44p" the digits bring file to 8, and the p must not be
        // written outside its rank.
        if (!type || file > 7) return std::nullopt;
        const bool white = c.isUpper();
        game.board_[(7 - r) * 8 + file] = white ? type : int8_t(-type);
        if (type == kKing) ++kings[white ? 0 : 1];
        ++file;
      }
      if (file > 8) return std::nullopt;
    }
    if (file != 8) return std::nullopt;
  }
  // kingSquare returns the first king it finds and the check tests depend on it, so each side must
  // have exactly one.
  if (kings[0] != 1 || kings[1] != 1) return std::nullopt;
  if (parts[1] == QLatin1String("w")) {
    game.turn_ = ChessColor::white;
  } else if (parts[1] == QLatin1String("b")) {
    game.turn_ = ChessColor::black;
  } else {
    return std::nullopt;
  }
  game.castling_ = 0;
  if (parts[2] != QLatin1String("-")) {
    for (QChar c : parts[2]) {
      const int bit = QStringLiteral("KQkq").indexOf(c);
      if (bit < 0) return std::nullopt;
      game.castling_ |= uint8_t(1 << bit);
    }
  }
  // Rights whose king or rook is not at home do not count.
  const std::pair<uint8_t, std::pair<int, int8_t>> homes[] = {
      {1, {7, kRook}}, {2, {0, kRook}}, {4, {63, -kRook}}, {8, {56, -kRook}}};
  for (const auto& [bit, home] : homes) {
    const int king = bit <= 2 ? 4 : 60;
    // pseudoMoves castles on the rights bit and empty, unattacked squares without looking for the
    // rook, so a bit kept here must mean that king and rook are at home.
    if (game.board_[home.first] != home.second || game.board_[king] != (bit <= 2 ? kKing : -kKing)) game.castling_ &= ~bit;
  }
  game.enPassant_ = -1;
  if (parts[3] != QLatin1String("-")) {
    const int square = squareIndex(parts[3]);
    if (square < 0) return std::nullopt;
    game.enPassant_ = int8_t(square);
  }
  bool ok = true;
  game.halfmoves_ = parts.size() > 4 ? parts[4].toInt(&ok) : 0;
  if (!ok || game.halfmoves_ < 0) return std::nullopt;
  game.fullmoves_ = parts.size() > 5 ? parts[5].toInt(&ok) : 1;
  if (!ok || game.fullmoves_ < 1) return std::nullopt;
  // The side not to move may not be in check.
  if (game.attacked(game.kingSquare(other(game.turn_)), game.turn_)) return std::nullopt;
  game.key_ = game.computeKey();
  return game;
}

QString ChessGame::fen() const {
  QString out;
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      const int8_t piece = board_[r * 8 + f];
      if (!piece) {
        ++empty;
        continue;
      }
      // A run of empty squares is written when a piece or the end of the rank closes it: a lone
      // white king on the e-file gives 4K3.
      if (empty) out += QString::number(empty);
      empty = 0;
      const char letter = kTypeLetters[piece > 0 ? piece : -piece];
      out += QLatin1Char(piece > 0 ? char(letter - 'a' + 'A') : letter);
    }
    if (empty) out += QString::number(empty);
    if (r) out += QLatin1Char('/');
  }
  out += turn_ == ChessColor::white ? QStringLiteral(" w ") : QStringLiteral(" b ");
  QString rights;
  for (int bit = 0; bit < 4; ++bit) {
    if (castling_ & (1 << bit)) rights += QStringLiteral("KQkq").at(bit);
  }
  out += rights.isEmpty() ? QStringLiteral("-") : rights;
  out += QLatin1Char(' ') + (enPassant_ < 0 ? QStringLiteral("-") : squareName(enPassant_));
  out += QStringLiteral(" %1 %2").arg(halfmoves_).arg(fullmoves_);
  return out;
}

QString ChessGame::squareName(int square) {
  if (square < 0 || square > 63) return {};
  return QString(QLatin1Char(char('a' + fileOf(square)))) + QLatin1Char(char('1' + rankOf(square)));
}

int ChessGame::squareIndex(const QString& name) {
  if (name.size() != 2) return -1;
  const int file = name.at(0).unicode() - u'a';
  const int rank = name.at(1).unicode() - u'1';
  return onChessBoard(file, rank) ? rank * 8 + file : -1;
}

std::optional<ChessPiece> ChessGame::pieceAt(int square) const {
  if (square < 0 || square > 63 || !board_[square]) return std::nullopt;
  const int8_t piece = board_[square];
  return ChessPiece{kTypeLetters[piece > 0 ? piece : -piece], piece > 0 ? ChessColor::white : ChessColor::black};
}

int ChessGame::kingSquare(ChessColor color) const {
  const int8_t king = int8_t(kKing * sign(color));
  for (int square = 0; square < 64; ++square) {
    if (board_[square] == king) return square;
  }
  return -1;
}

bool ChessGame::attacked(int square, ChessColor by) const {
  // kingSquare gives -1 when it finds no king; that counts as not attacked.
  if (square < 0) return false;
  const int s = sign(by);
  const int file = fileOf(square), rank = rankOf(square);
  // Pawns attack forwards, so look backwards from the square.
  for (int df : {-1, 1}) {
    const int f = file + df, r = rank - s;
    if (onChessBoard(f, r) && board_[r * 8 + f] == kPawn * s) return true;
  }
  for (const auto& step : kKnightSteps) {
    const int f = file + step[0], r = rank + step[1];
    if (onChessBoard(f, r) && board_[r * 8 + f] == kKnight * s) return true;
  }
  for (const auto& step : kKingSteps) {
    const int f = file + step[0], r = rank + step[1];
    if (onChessBoard(f, r) && board_[r * 8 + f] == kKing * s) return true;
  }
  for (const auto& ray : kRookRays) {
    for (int f = file + ray[0], r = rank + ray[1]; onChessBoard(f, r); f += ray[0], r += ray[1]) {
      const int8_t piece = board_[r * 8 + f];
      // Empty squares are passed; the first piece met either attacks along this ray or blocks it.
      if (!piece) continue;
      if (piece == kRook * s || piece == kQueen * s) return true;
      break;
    }
  }
  for (const auto& ray : kBishopRays) {
    for (int f = file + ray[0], r = rank + ray[1]; onChessBoard(f, r); f += ray[0], r += ray[1]) {
      const int8_t piece = board_[r * 8 + f];
      if (!piece) continue;
      if (piece == kBishop * s || piece == kQueen * s) return true;
      break;
    }
  }
  return false;
}

void ChessGame::pseudoMoves(std::vector<ChessMove>& out, int onlyFrom) const {
  const int s = sign(turn_);
  const int first = onlyFrom < 0 ? 0 : onlyFrom, last = onlyFrom < 0 ? 63 : onlyFrom;
  for (int from = first; from <= last; ++from) {
    const int8_t piece = board_[from];
    if (!piece || (piece > 0) != (s > 0)) continue;
    const int type = piece * s;
    const int file = fileOf(from), rank = rankOf(from);
    auto add = [&](int to) { out.push_back({from, to, 0}); };
    auto addPawn = [&](int to) {
      // The far rank yields four moves that differ only in the promotion letter, never a bare pawn
      // move.
      if (rankOf(to) == 7 || rankOf(to) == 0) {
        for (char promotion : kPromotions) out.push_back({from, to, promotion});
      } else {
        add(to);
      }
    };
    auto enemy = [&](int square) { return board_[square] && (board_[square] > 0) != (s > 0); };
    if (type == kPawn) {
      const int ahead = rank + s;
      if (onChessBoard(file, ahead) && !board_[ahead * 8 + file]) {
        addPawn(ahead * 8 + file);
        const int home = s > 0 ? 1 : 6;
        // Nested in the one-step test because the pawn may not jump over a piece. Two steps from
        // the home rank cannot reach promotion, so plain add will do.
        if (rank == home && !board_[(rank + 2 * s) * 8 + file]) add((rank + 2 * s) * 8 + file);
      }
      for (int df : {-1, 1}) {
        const int f = file + df;
        if (!onChessBoard(f, ahead)) continue;
        const int to = ahead * 8 + f;
        // An en passant target is an empty square, so enemy alone would miss it. With none set,
        // enPassant_ is -1 and matches no square.
        if (enemy(to) || to == enPassant_) addPawn(to);
      }
    } else if (type == kKnight || type == kKing) {
      const auto& steps = type == kKnight ? kKnightSteps : kKingSteps;
      for (const auto& step : steps) {
        const int f = file + step[0], r = rank + step[1];
        if (onChessBoard(f, r) && (!board_[r * 8 + f] || enemy(r * 8 + f))) add(r * 8 + f);
      }
      if (type == kKing) {
        const ChessColor them = other(turn_);
        const int base = s > 0 ? 0 : 56;
        const uint8_t kingSide = s > 0 ? 1 : 4, queenSide = s > 0 ? 2 : 8;
        // A king may not castle out of, through or into check. This tests the first; the squares
        // it crosses and lands on are tested for each side below.
        if (from == base + 4 && !attacked(from, them)) {
          if ((castling_ & kingSide) && !board_[base + 5] && !board_[base + 6] && !attacked(base + 5, them) &&
              !attacked(base + 6, them)) {
            // Castling is stored as a two-square king move; makeUnchecked recognises it by that
            // distance and brings the rook.
            add(base + 6);
          }
          // The b-file square (base + 1) must be empty for the rook to pass, but may be attacked,
          // as the king does not cross it.
          if ((castling_ & queenSide) && !board_[base + 3] && !board_[base + 2] && !board_[base + 1] &&
              !attacked(base + 3, them) && !attacked(base + 2, them)) {
            add(base + 2);
          }
        }
      }
    } else {
      auto slide = [&](const int (&rays)[4][2]) {
        for (const auto& ray : rays) {
          for (int f = file + ray[0], r = rank + ray[1]; onChessBoard(f, r); f += ray[0], r += ray[1]) {
            const int to = r * 8 + f;
            if (!board_[to]) {
              add(to);
              continue;
            }
            if (enemy(to)) add(to);
            break;
          }
        }
      };
      if (type == kRook || type == kQueen) slide(kRookRays);
      if (type == kBishop || type == kQueen) slide(kBishopRays);
    }
  }
}

quint64 ChessGame::computeKey() const {
  const ChessKeys& keys = chessKeys();
  quint64 key = 0;
  for (int square = 0; square < 64; ++square) {
    if (board_[square]) key ^= keys.pieces[board_[square] + 6][square];
  }
  if (turn_ == ChessColor::black) key ^= keys.side;
  key ^= keys.castling[castling_];
  if (enPassant_ >= 0) key ^= keys.enPassant[fileOf(enPassant_)];
  return key;
}

void ChessGame::makeUnchecked(const ChessMove& move) {
  // Taken before anything changes. The key saved here is that of the position before the move,
  // which threefoldRepetition relies on.
  Undo undo{move, board_[move.to], false, board_[move.from], castling_, enPassant_, halfmoves_, fullmoves_, key_};
  const int8_t piece = board_[move.from];
  const int s = sign(turn_);
  const int type = piece * s;
  if (type == kPawn && move.to == enPassant_ && !board_[move.to]) {
    // The taken pawn stands beside the mover's start, one rank behind the target: white e5 to d6
    // (43) removes d5 (43 - 8 = 35).
    const int captured = move.to - 8 * s;
    undo.captured = board_[captured];
    undo.enPassantCapture = true;
    board_[captured] = 0;
  }
  if (type == kKing && std::abs(move.to - move.from) == 2) {
    const bool kingSide = move.to > move.from;
    // When the king goes from e1 (4) to g1 the rook goes from 7 to 5; when it goes to c1, from 0
    // to 3.
    const int rookFrom = kingSide ? move.from + 3 : move.from - 4;
    const int rookTo = kingSide ? move.from + 1 : move.from - 1;
    board_[rookTo] = board_[rookFrom];
    board_[rookFrom] = 0;
  }
  board_[move.to] = move.promotion ? int8_t(typeFromLetter(move.promotion) * s) : piece;
  board_[move.from] = 0;
  // Two ranks are 16 squares, and the target is the square passed over: e2 to e4 gives (12 + 28) /
  // 2 = 20, which is e3.
  enPassant_ = type == kPawn && std::abs(move.to - move.from) == 16 ? int8_t((move.from + move.to) / 2) : int8_t(-1);
  // The target square counts too: a rook captured on h8 (63) costs black the king-side right
  // although black made no move.
  castling_ &= uint8_t(~(rightsLostAt(move.from) | rightsLostAt(move.to)));
  halfmoves_ = (type == kPawn || undo.captured) ? 0 : halfmoves_ + 1;
  if (turn_ == ChessColor::black) ++fullmoves_;
  turn_ = other(turn_);
  // Comes after turn, rights and en passant square are final, as all of them enter the key.
  key_ = computeKey();
  history_.push_back(undo);
}

bool ChessGame::undo() {
  if (history_.empty()) return false;
  const Undo undo = history_.back();
  history_.pop_back();
  // The turn goes back first, since s below must be the sign of the side that made the move.
  turn_ = other(turn_);
  const ChessMove& move = undo.move;
  const int s = sign(turn_);
  // movedPiece is the piece as it was before the move, so a promoted piece turns back into a pawn.
  board_[move.from] = undo.movedPiece;
  const int type = undo.movedPiece * s;
  if (undo.enPassantCapture) {
    board_[move.to] = 0;
    board_[move.to - 8 * s] = undo.captured;
  } else {
    board_[move.to] = undo.captured;
  }
  if (type == kKing && std::abs(move.to - move.from) == 2) {
    const bool kingSide = move.to > move.from;
    const int rookFrom = kingSide ? move.from + 3 : move.from - 4;
    const int rookTo = kingSide ? move.from + 1 : move.from - 1;
    board_[rookFrom] = board_[rookTo];
    board_[rookTo] = 0;
  }
  castling_ = undo.castling;
  enPassant_ = undo.enPassant;
  halfmoves_ = undo.halfmoves;
  fullmoves_ = undo.fullmoves;
  key_ = undo.key;
  return true;
}

bool ChessGame::legalAfter(const ChessMove& move) {
  const ChessColor mover = turn_;
  makeUnchecked(move);
  // makeUnchecked has passed the turn, so turn_ is now the opponent. The king is looked up afresh
  // because it may be the piece that moved.
  const bool legal = !attacked(kingSquare(mover), turn_);
  undo();
  return legal;
}

std::vector<ChessMove> ChessGame::moves() const {
  std::vector<ChessMove> pseudo;
  pseudo.reserve(64);
  pseudoMoves(pseudo);
  std::vector<ChessMove> legal;
  legal.reserve(pseudo.size());
  auto& self = const_cast<ChessGame&>(*this);  // make and undo leave the position as it was
  for (const ChessMove& move : pseudo) {
    if (self.legalAfter(move)) legal.push_back(move);
  }
  return legal;
}

std::vector<ChessMove> ChessGame::movesFrom(int square) const {
  if (square < 0 || square > 63) return {};
  std::vector<ChessMove> pseudo;
  // Generates for one square only, so play tests a few moves instead of the whole board's. An
  // empty square or a piece of the other side gives none.
  pseudoMoves(pseudo, square);
  std::vector<ChessMove> legal;
  auto& self = const_cast<ChessGame&>(*this);
  for (const ChessMove& move : pseudo) {
    if (self.legalAfter(move)) legal.push_back(move);
  }
  return legal;
}

bool ChessGame::play(const ChessMove& move) {
  for (const ChessMove& legal : movesFrom(move.from)) {
    if (legal == move) {
      makeUnchecked(move);
      return true;
    }
  }
  return false;
}

bool ChessGame::inCheck() const { return attacked(kingSquare(turn_), other(turn_)); }

bool ChessGame::checkmate() const { return inCheck() && moves().empty(); }

bool ChessGame::stalemate() const { return !inCheck() && moves().empty(); }

bool ChessGame::insufficientMaterial() const {
  // Only kings, with at most one knight or bishops all on squares of one colour.
  int knights = 0, bishops[2] = {0, 0};
  for (int square = 0; square < 64; ++square) {
    const int type = std::abs(board_[square]);
    if (!type || type == kKing) continue;
    if (type == kKnight) {
      ++knights;
    } else if (type == kBishop) {
      ++bishops[(fileOf(square) + rankOf(square)) % 2];
    } else {
      return false;
    }
  }
  // Bishops on one colour, however many, are not enough to win; a knight beside a bishop, or two
  // knights, counts as enough.
  if (knights == 0) return bishops[0] == 0 || bishops[1] == 0;
  return knights == 1 && bishops[0] == 0 && bishops[1] == 0;
}

bool ChessGame::threefoldRepetition() const {
  int seen = 1;
  // Only positions since the last capture or pawn move can repeat.
  const int reach = std::min<int>(halfmoves_, int(history_.size()));
  // Steps of two keep the same side to move, and history_[size - back] holds the position back
  // half-moves ago. When both sides move a knight out and home twice, the key matches at back 4
  // and 8, which with seen = 1 makes three.
  for (int back = 2; back <= reach; back += 2) {
    if (history_[history_.size() - back].key == key_ && ++seen >= 3) return true;
  }
  return false;
}

bool ChessGame::drawn() const {
  // stalemate comes last because it may have to generate all legal moves; the others are tried
  // first.
  return fiftyMoves() || insufficientMaterial() || threefoldRepetition() || stalemate();
}

quint64 ChessGame::perft(int depth) {
  if (depth <= 0) return 1;
  const std::vector<ChessMove> legal = moves();
  // Moves at the last level are counted without being played. From the start position, depth 2
  // adds 20 replies for each of 20 moves, 400 in all.
  if (depth == 1) return legal.size();
  quint64 count = 0;
  for (const ChessMove& move : legal) {
    makeUnchecked(move);
    count += perft(depth - 1);
    undo();
  }
  return count;
}
