#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that delays every byte by a fixed time each way.

usage: delay_proxy.py TARGET_PORT DELAY_MS
Prints the port it listens on, then forwards every connection to
127.0.0.1:TARGET_PORT, holding each piece of data DELAY_MS before passing it
on, in order. Runs until killed.
"""
import asyncio
import sys

target_port = int(sys.argv[1])
delay = int(sys.argv[2]) / 1000


async def pump(reader, writer):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            await asyncio.sleep(max(0, due - loop.time()))
            writer.write(data)
            await writer.drain()
        writer.close()

    delivering = asyncio.create_task(deliver())
    while data := await reader.read(65536):
        queue.put_nowait((loop.time() + delay, data))
    queue.put_nowait((loop.time() + delay, None))
    await delivering


async def serve(client_reader, client_writer):
    # The handshake itself is the local kernel's and is not delayed: the
    # connection's own cost is measured apart, and every byte after it waits.
    server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    await asyncio.gather(pump(client_reader, server_writer), pump(server_reader, client_writer),
                         return_exceptions=True)


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
