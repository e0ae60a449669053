// Stamped messages for the bus's thread tests: every header field and payload byte follows from the
// producer and its sequence number, so a receiver can tell a whole message in order from anything else.
#ifndef ZV_TEST_MESSAGE_STAMPS_H
#define ZV_TEST_MESSAGE_STAMPS_H

#include <stdint.h>

#include <atomic>

#include "zvsdk/zvlib/message.h"

namespace zvMessage
{
    // Messages stamped by their producer and sequence number: the header fields and every payload byte
    // follow from the two, and the payload size runs over the whole range, so that messages of every
    // size meet page ends.
    static inline uint32_t StampedSize(uint32_t producer, uint32_t sequence)
    {
        uint32_t spread = (sequence * 2654435761u + producer * 40503u) >> 7;
        // Mostly short payloads, with a fifth anywhere up to the limit.
        return spread % 5 == 0 ? spread % (MAX_MESSAGE_DATA_SIZE + 1) : spread % 200;
    }

    static inline uint8_t StampedByte(uint32_t producer, uint32_t sequence, uint32_t i)
    {
        return (uint8_t)(producer * 31 + sequence * 7 + i * 13);
    }

    static inline Result PostStamped(HSocket socket, uint32_t producer, uint32_t sequence,
                                     MessageDestroyCallback destroy = 0)
    {
        static thread_local uint8_t data[MAX_MESSAGE_DATA_SIZE];
        uint32_t size = StampedSize(producer, sequence);
        for (uint32_t i = 0; i < size; ++i)
            data[i] = StampedByte(producer, sequence, i);
        URL sender;
        sender.m_Socket = 1000 + producer;
        sender.m_Path = sequence;
        URL receiver;
        receiver.m_Socket = socket;
        receiver.m_Fragment = producer;
        return Post(&sender, &receiver, 77, ((uint64_t)producer << 32) | sequence, producer * 3 + 1, data, size,
                    destroy);
    }

    // The producer and sequence of a stamped message, or false when any field or byte is off.
    static inline bool ReadStamped(const Message* m, uint32_t* producer, uint32_t* sequence)
    {
        uint32_t p = (uint32_t)(m->m_UserData >> 32);
        uint32_t s = (uint32_t)m->m_UserData;
        if (m->m_Id != 77 || m->m_Sender.m_Socket != 1000 + p || m->m_Sender.m_Path != s ||
            m->m_Receiver.m_Fragment != p || m->m_Descriptor != p * 3 + 1 || m->m_DataSize != StampedSize(p, s))
            return false;
        for (uint32_t i = 0; i < m->m_DataSize; ++i)
        {
            if (m->m_Data[i] != StampedByte(p, s, i))
                return false;
        }
        *producer = p;
        *sequence = s;
        return true;
    }

    static const uint32_t STAMP_PRODUCERS = 4;

    // What one dispatching thread saw: per producer the next sequence it expects (each thread sees a
    // producer's messages in posting order, though with two threads each sees only some of them).
    struct StampReceiver
    {
        uint32_t             m_Received = 0;
        uint32_t             m_Broken = 0;       // a field or byte off, or out of order
        int64_t              m_Last[STAMP_PRODUCERS] = { -1, -1, -1, -1 };
        std::atomic<uint8_t>* m_Seen = 0;        // per producer and sequence, shared by the threads
        uint32_t             m_PerProducer = 0;
    };

    static inline void ReceiveStamped(Message* message, void* user_ptr)
    {
        StampReceiver* r = (StampReceiver*)user_ptr;
        uint32_t p, s;
        if (!ReadStamped(message, &p, &s) || p >= STAMP_PRODUCERS || s >= r->m_PerProducer || (int64_t)s <= r->m_Last[p])
        {
            r->m_Broken++;
            return;
        }
        r->m_Last[p] = s;
        r->m_Seen[p * r->m_PerProducer + s]++;
        r->m_Received++;
    }
}

#endif
