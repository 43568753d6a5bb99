-- The auth endpoints' rate limit: one token bucket per client address and limit, kept here
-- so that every tarnwick-backend on this database counts against the same buckets.
create table auth.rate_limits (
    bucket text primary key,
    tokens double precision not null,
    updated_at timestamptz not null
);
grant select, insert, update, delete on auth.rate_limits to service_role;

-- Takes one request from the bucket of `client` under a limit of `per_minute` requests a
-- minute (refilled evenly); false when the bucket is empty. Servers with different limits
-- keep apart: the limit is part of the bucket's name.
create function auth.take_rate_token(client text, per_minute int) returns boolean
language plpgsql volatile
as $$
declare
    name text := per_minute::text || '/' || client;
    available double precision;
begin
    insert into auth.rate_limits as b (bucket, tokens, updated_at)
    values (name, per_minute, clock_timestamp())
    on conflict (bucket) do update
        set tokens = least(per_minute::double precision,
                           b.tokens + extract(epoch from clock_timestamp() - b.updated_at)
                                      * per_minute / 60.0),
            updated_at = clock_timestamp()
    returning tokens into available;
    if available < 1 then
        return false;
    end if;
    update auth.rate_limits set tokens = tokens - 1 where bucket = name;
    -- Now and then, forget clients that have been quiet for a while.
    if random() < 0.01 then
        delete from auth.rate_limits where updated_at < clock_timestamp() - interval '10 minutes';
    end if;
    return true;
end
$$;
