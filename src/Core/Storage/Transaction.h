// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mopsel::sqlite {

class Connection;

// A write transaction: "BEGIN IMMEDIATE;" at construction (the write lock is taken at once, so
// the transaction never fails half-way for want of it), "COMMIT;" in commit(). Destroyed without
// a successful commit, it rolls back; a failing rollback is logged, never thrown. Cannot be copied
// or moved, so it cannot commit after someone else rolled it back.
class Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();

    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Connection &m_connection;
    bool m_done = false;
};

// The nested form of a Transaction, for work that may run inside a transaction its caller opened
// (the boards model frames its own batches with BEGIN and COMMIT).
class Savepoint
{
public:
    explicit Savepoint(Connection &connection);
    ~Savepoint();

    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    void release();

private:
    Connection &m_connection;
    bool m_done = false;
};

} // namespace mopsel::sqlite
